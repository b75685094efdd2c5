// Labels of the data grid, one set per language. Functions take the numbers or
// names the grid shows and apply the language's plural rule.

type N = number;
type S = string;

export interface GridLabels {
  addCondition: S;
  allValues: S;
  and: S;
  applyFilter: S;
  clearFilter: S;
  clearFilters: S;
  clearSort: S;
  collapseGroup: (name: S) => S;
  expandGroup: (name: S) => S;
  groupBy: (name: S) => S;
  groupRows: (count: N) => S;
  blankGroup: S;
  ungroup: (name: S) => S;
  columnMenu: (name: S) => S;
  columns: S;
  copied: (count: N) => S;
  copyFailed: S;
  density: { comfortable: S; compact: S };
  empty: S;
  exportCsv: S;
  more: S;
  rowActions: (name: S) => S;
  rowActionsHeader: S;
  filterCleared: (name: S) => S;
  filterMenu: (name: S) => S;
  filterPlaceholder: { date: S; number: S; select: S; text: S };
  filterSet: (name: S, value: S) => S;
  filterValue: S;
  filterValueTo: S;
  filters: S;
  firstPage: S;
  hide: S;
  lastPage: S;
  loading: S;
  loadMore: S;
  loadMoreValues: S;
  loadingMore: S;
  modes: { infinite: S; paged: S; virtual: S };
  moveLeft: S;
  moveRight: S;
  nextPage: S;
  noMatches: S;
  noValues: S;
  operator: S;
  or: S;
  operators: { between: S; contains: S; equals: S; gt: S; lt: S; startsWith: S };
  page: (page: N, pageCount: N) => S;
  pasted: (count: N) => S;
  pinLeft: S;
  pinRight: S;
  previousPage: S;
  removeCondition: (index: N) => S;
  resetView: S;
  resizeColumn: (name: S) => S;
  retry: S;
  rows: (shown: N, total: N) => S;
  rowsPerPage: S;
  search: S;
  searchValues: S;
  selectAll: S;
  selectRow: S;
  selected: (count: N) => S;
  sortAsc: S;
  sortDesc: S;
  summary: (count: N, sum?: N | null, average?: N | null) => S;
  unpin: S;
  values: S;
  valuesError: S;
  valuesLoaded: (count: N, more: boolean) => S;
  valuesLoading: S;
  valuesSelected: (count: N) => S;
  view: S;
}

/** Singular when the number is 1 (English, German, Spanish, Portuguese). */
const one = (n: N, singular: S, plural: S) => (n === 1 ? singular : plural);
/** French: singular below 2, so 0 takes the singular too. */
const belowTwo = (n: N, singular: S, plural: S) => (n < 2 ? singular : plural);

function summaryOf(parts: [S, N | null | undefined][], colon: S): S {
  return parts
    .filter(([, value]) => value !== null && value !== undefined)
    .map(([label, value]) => `${label}${colon} ${value}`)
    .join("   ");
}

export const gridEn: GridLabels = {
  addCondition: "Add condition",
  allValues: "(Select all)",
  and: "And",
  applyFilter: "Apply",
  clearFilter: "Clear filter",
  clearFilters: "Clear filters",
  clearSort: "Clear sort",
  collapseGroup: (name) => `Collapse ${name}`,
  expandGroup: (name) => `Expand ${name}`,
  groupBy: (name) => `Group by ${name}`,
  groupRows: (n) => `${n} ${one(n, "row", "rows")}`,
  blankGroup: "(blank)",
  ungroup: (name) => `Stop grouping by ${name}`,
  columnMenu: (name) => `${name} column options`,
  columns: "Columns",
  copied: (n) => `Copied ${n} ${one(n, "cell", "cells")}`,
  copyFailed: "Could not copy to the clipboard",
  density: { comfortable: "Comfortable", compact: "Compact" },
  empty: "No rows",
  exportCsv: "Export CSV",
  more: "More",
  rowActions: (name) => `Actions for ${name}`,
  rowActionsHeader: "Actions",
  filterCleared: (name) => `Filter on ${name} cleared`,
  filterMenu: (name) => `Filter ${name}`,
  filterPlaceholder: { date: ">=2026-10-01", number: ">10, 1..5", select: "Select values", text: "Contains" },
  filterSet: (name, value) => `Filter on ${name}: ${value}`,
  filterValue: "Value",
  filterValueTo: "To",
  filters: "Filters",
  firstPage: "First page",
  hide: "Hide column",
  lastPage: "Last page",
  loading: "Loading...",
  loadMore: "Load more",
  loadMoreValues: "Load more values",
  loadingMore: "Loading more...",
  modes: { infinite: "Load as you scroll", paged: "Pages", virtual: "All at once" },
  moveLeft: "Move left",
  moveRight: "Move right",
  nextPage: "Next page",
  noMatches: "No matches",
  noValues: "No values",
  operator: "Operator",
  or: "Or",
  operators: {
    between: "Between",
    contains: "Contains",
    equals: "Equals",
    gt: "Greater than",
    lt: "Less than",
    startsWith: "Starts with",
  },
  page: (page, count) => `Page ${page} of ${count}`,
  pasted: (n) => `Pasted into ${n} ${one(n, "cell", "cells")}`,
  pinLeft: "Pin to left",
  pinRight: "Pin to right",
  previousPage: "Previous page",
  removeCondition: (n) => `Remove condition ${n}`,
  resetView: "Reset view",
  resizeColumn: (name) => `Resize ${name}`,
  retry: "Try again",
  rows: (shown, total) =>
    shown === total ? `${shown} ${one(total, "row", "rows")}` : `${shown} of ${total} ${one(total, "row", "rows")}`,
  rowsPerPage: "Rows per page",
  search: "Search",
  searchValues: "Search values",
  selectAll: "Select all rows",
  selectRow: "Select row",
  selected: (n) => `${n} selected`,
  sortAsc: "Sort ascending",
  sortDesc: "Sort descending",
  summary: (count, sum, average) => summaryOf([["Count", count], ["Sum", sum], ["Average", average]], ":"),
  unpin: "Unpin",
  values: "Values",
  valuesError: "Could not load the values",
  valuesLoaded: (n, more) => `${n} ${one(n, "value", "values")} loaded${more ? ", more available" : ""}`,
  valuesLoading: "Loading values...",
  valuesSelected: (n) => `${n} selected`,
  view: "Rows",
};

export const gridDe: GridLabels = {
  addCondition: "Bedingung hinzufügen",
  allValues: "(Alle auswählen)",
  and: "Und",
  applyFilter: "Anwenden",
  clearFilter: "Filter entfernen",
  clearFilters: "Filter zurücksetzen",
  clearSort: "Sortierung aufheben",
  collapseGroup: (name) => `${name} einklappen`,
  expandGroup: (name) => `${name} ausklappen`,
  groupBy: (name) => `Nach ${name} gruppieren`,
  groupRows: (n) => `${n} ${one(n, "Zeile", "Zeilen")}`,
  blankGroup: "(leer)",
  ungroup: (name) => `Gruppierung nach ${name} aufheben`,
  columnMenu: (name) => `Optionen für Spalte ${name}`,
  columns: "Spalten",
  copied: (n) => `${n} ${one(n, "Zelle", "Zellen")} kopiert`,
  copyFailed: "Kopieren in die Zwischenablage fehlgeschlagen",
  density: { comfortable: "Großzügig", compact: "Kompakt" },
  empty: "Keine Zeilen",
  exportCsv: "Als CSV exportieren",
  more: "Mehr",
  rowActions: (name) => `Aktionen für ${name}`,
  rowActionsHeader: "Aktionen",
  filterCleared: (name) => `Filter für ${name} entfernt`,
  filterMenu: (name) => `${name} filtern`,
  filterPlaceholder: { date: ">=2026-10-01", number: ">10, 1..5", select: "Werte auswählen", text: "Enthält" },
  filterSet: (name, value) => `Filter für ${name}: ${value}`,
  filterValue: "Wert",
  filterValueTo: "Bis",
  filters: "Filter",
  firstPage: "Erste Seite",
  hide: "Spalte ausblenden",
  lastPage: "Letzte Seite",
  loading: "Wird geladen...",
  loadMore: "Mehr laden",
  loadMoreValues: "Weitere Werte laden",
  loadingMore: "Weitere werden geladen...",
  modes: { infinite: "Beim Scrollen laden", paged: "Seiten", virtual: "Alles auf einmal" },
  moveLeft: "Nach links verschieben",
  moveRight: "Nach rechts verschieben",
  nextPage: "Nächste Seite",
  noMatches: "Keine Treffer",
  noValues: "Keine Werte",
  operator: "Operator",
  or: "Oder",
  operators: {
    between: "Zwischen",
    contains: "Enthält",
    equals: "Gleich",
    gt: "Größer als",
    lt: "Kleiner als",
    startsWith: "Beginnt mit",
  },
  page: (page, count) => `Seite ${page} von ${count}`,
  pasted: (n) => `In ${n} ${one(n, "Zelle", "Zellen")} eingefügt`,
  pinLeft: "Links anheften",
  pinRight: "Rechts anheften",
  previousPage: "Vorherige Seite",
  removeCondition: (n) => `Bedingung ${n} entfernen`,
  resetView: "Ansicht zurücksetzen",
  resizeColumn: (name) => `Breite von ${name} ändern`,
  retry: "Erneut versuchen",
  rows: (shown, total) =>
    shown === total ? `${shown} ${one(total, "Zeile", "Zeilen")}` : `${shown} von ${total} ${one(total, "Zeile", "Zeilen")}`,
  rowsPerPage: "Zeilen pro Seite",
  search: "Suchen",
  searchValues: "Werte durchsuchen",
  selectAll: "Alle Zeilen auswählen",
  selectRow: "Zeile auswählen",
  selected: (n) => `${n} ausgewählt`,
  sortAsc: "Aufsteigend sortieren",
  sortDesc: "Absteigend sortieren",
  summary: (count, sum, average) => summaryOf([["Anzahl", count], ["Summe", sum], ["Durchschnitt", average]], ":"),
  unpin: "Lösen",
  values: "Werte",
  valuesError: "Die Werte konnten nicht geladen werden",
  valuesLoaded: (n, more) => `${n} ${one(n, "Wert", "Werte")} geladen${more ? ", weitere verfügbar" : ""}`,
  valuesLoading: "Werte werden geladen...",
  valuesSelected: (n) => `${n} ausgewählt`,
  view: "Zeilen",
};

export const gridEs: GridLabels = {
  addCondition: "Agregar condición",
  allValues: "(Seleccionar todo)",
  and: "Y",
  applyFilter: "Aplicar",
  clearFilter: "Quitar filtro",
  clearFilters: "Borrar filtros",
  clearSort: "Quitar orden",
  collapseGroup: (name) => `Contraer ${name}`,
  expandGroup: (name) => `Expandir ${name}`,
  groupBy: (name) => `Agrupar por ${name}`,
  groupRows: (n) => `${n} ${one(n, "fila", "filas")}`,
  blankGroup: "(vacío)",
  ungroup: (name) => `Dejar de agrupar por ${name}`,
  columnMenu: (name) => `Opciones de la columna ${name}`,
  columns: "Columnas",
  copied: (n) => `${n} ${one(n, "celda copiada", "celdas copiadas")}`,
  copyFailed: "No se pudo copiar al portapapeles",
  density: { comfortable: "Amplia", compact: "Compacta" },
  empty: "No hay filas",
  exportCsv: "Exportar CSV",
  more: "Más",
  rowActions: (name) => `Acciones para ${name}`,
  rowActionsHeader: "Acciones",
  filterCleared: (name) => `Filtro de ${name} quitado`,
  filterMenu: (name) => `Filtrar ${name}`,
  filterPlaceholder: { date: ">=2026-10-01", number: ">10, 1..5", select: "Seleccionar valores", text: "Contiene" },
  filterSet: (name, value) => `Filtro de ${name}: ${value}`,
  filterValue: "Valor",
  filterValueTo: "Hasta",
  filters: "Filtros",
  firstPage: "Primera página",
  hide: "Ocultar columna",
  lastPage: "Última página",
  loading: "Cargando...",
  loadMore: "Cargar más",
  loadMoreValues: "Cargar más valores",
  loadingMore: "Cargando más...",
  modes: { infinite: "Cargar al desplazarse", paged: "Páginas", virtual: "Todo a la vez" },
  moveLeft: "Mover a la izquierda",
  moveRight: "Mover a la derecha",
  nextPage: "Página siguiente",
  noMatches: "Sin coincidencias",
  noValues: "Sin valores",
  operator: "Operador",
  or: "O",
  operators: {
    between: "Entre",
    contains: "Contiene",
    equals: "Es igual a",
    gt: "Mayor que",
    lt: "Menor que",
    startsWith: "Empieza por",
  },
  page: (page, count) => `Página ${page} de ${count}`,
  pasted: (n) => `Pegado en ${n} ${one(n, "celda", "celdas")}`,
  pinLeft: "Fijar a la izquierda",
  pinRight: "Fijar a la derecha",
  previousPage: "Página anterior",
  removeCondition: (n) => `Quitar condición ${n}`,
  resetView: "Restablecer vista",
  resizeColumn: (name) => `Cambiar el ancho de ${name}`,
  retry: "Volver a intentarlo",
  rows: (shown, total) =>
    shown === total ? `${shown} ${one(total, "fila", "filas")}` : `${shown} de ${total} ${one(total, "fila", "filas")}`,
  rowsPerPage: "Filas por página",
  search: "Buscar",
  searchValues: "Buscar valores",
  selectAll: "Seleccionar todas las filas",
  selectRow: "Seleccionar fila",
  selected: (n) => `${n} ${one(n, "seleccionada", "seleccionadas")}`,
  sortAsc: "Orden ascendente",
  sortDesc: "Orden descendente",
  summary: (count, sum, average) => summaryOf([["Recuento", count], ["Suma", sum], ["Promedio", average]], ":"),
  unpin: "Dejar de fijar",
  values: "Valores",
  valuesError: "No se pudieron cargar los valores",
  valuesLoaded: (n, more) =>
    `${n} ${one(n, "valor cargado", "valores cargados")}${more ? ", hay más disponibles" : ""}`,
  valuesLoading: "Cargando valores...",
  valuesSelected: (n) => `${n} ${one(n, "seleccionado", "seleccionados")}`,
  view: "Filas",
};

export const gridFr: GridLabels = {
  addCondition: "Ajouter une condition",
  allValues: "(Tout sélectionner)",
  and: "Et",
  applyFilter: "Appliquer",
  clearFilter: "Effacer le filtre",
  clearFilters: "Effacer les filtres",
  clearSort: "Annuler le tri",
  collapseGroup: (name) => `Réduire ${name}`,
  expandGroup: (name) => `Développer ${name}`,
  groupBy: (name) => `Regrouper par ${name}`,
  groupRows: (n) => `${n} ${belowTwo(n, "ligne", "lignes")}`,
  blankGroup: "(vide)",
  ungroup: (name) => `Ne plus regrouper par ${name}`,
  columnMenu: (name) => `Options de la colonne ${name}`,
  columns: "Colonnes",
  copied: (n) => `${n} ${belowTwo(n, "cellule copiée", "cellules copiées")}`,
  copyFailed: "Impossible de copier dans le presse-papiers",
  density: { comfortable: "Aérée", compact: "Compacte" },
  empty: "Aucune ligne",
  exportCsv: "Exporter en CSV",
  more: "Plus",
  rowActions: (name) => `Actions pour ${name}`,
  rowActionsHeader: "Actions",
  filterCleared: (name) => `Filtre sur ${name} effacé`,
  filterMenu: (name) => `Filtrer ${name}`,
  filterPlaceholder: { date: ">=2026-10-01", number: ">10, 1..5", select: "Choisir des valeurs", text: "Contient" },
  filterSet: (name, value) => `Filtre sur ${name}\u202f: ${value}`,
  filterValue: "Valeur",
  filterValueTo: "À",
  filters: "Filtres",
  firstPage: "Première page",
  hide: "Masquer la colonne",
  lastPage: "Dernière page",
  loading: "Chargement...",
  loadMore: "Charger plus",
  loadMoreValues: "Charger plus de valeurs",
  loadingMore: "Chargement de la suite...",
  modes: { infinite: "Charger au défilement", paged: "Pages", virtual: "Tout d’un coup" },
  moveLeft: "Déplacer à gauche",
  moveRight: "Déplacer à droite",
  nextPage: "Page suivante",
  noMatches: "Aucun résultat",
  noValues: "Aucune valeur",
  operator: "Opérateur",
  or: "Ou",
  operators: {
    between: "Entre",
    contains: "Contient",
    equals: "Égal à",
    gt: "Supérieur à",
    lt: "Inférieur à",
    startsWith: "Commence par",
  },
  page: (page, count) => `Page ${page} sur ${count}`,
  pasted: (n) => `Collé dans ${n} ${belowTwo(n, "cellule", "cellules")}`,
  pinLeft: "Épingler à gauche",
  pinRight: "Épingler à droite",
  previousPage: "Page précédente",
  removeCondition: (n) => `Supprimer la condition ${n}`,
  resetView: "Réinitialiser la vue",
  resizeColumn: (name) => `Redimensionner ${name}`,
  retry: "Réessayer",
  rows: (shown, total) =>
    shown === total
      ? `${shown} ${belowTwo(total, "ligne", "lignes")}`
      : `${shown} sur ${total} ${belowTwo(total, "ligne", "lignes")}`,
  rowsPerPage: "Lignes par page",
  search: "Rechercher",
  searchValues: "Rechercher des valeurs",
  selectAll: "Sélectionner toutes les lignes",
  selectRow: "Sélectionner la ligne",
  selected: (n) => `${n} ${belowTwo(n, "sélectionnée", "sélectionnées")}`,
  sortAsc: "Tri croissant",
  sortDesc: "Tri décroissant",
  summary: (count, sum, average) =>
    summaryOf([["Nombre", count], ["Somme", sum], ["Moyenne", average]], "\u202f:"),
  unpin: "Désépingler",
  values: "Valeurs",
  valuesError: "Impossible de charger les valeurs",
  valuesLoaded: (n, more) =>
    `${n} ${belowTwo(n, "valeur chargée", "valeurs chargées")}${more ? ", d’autres sont disponibles" : ""}`,
  valuesLoading: "Chargement des valeurs...",
  valuesSelected: (n) => `${n} ${belowTwo(n, "sélectionnée", "sélectionnées")}`,
  view: "Lignes",
};

export const gridJa: GridLabels = {
  addCondition: "条件を追加",
  allValues: "(すべて選択)",
  and: "かつ",
  applyFilter: "適用",
  clearFilter: "フィルターをクリア",
  clearFilters: "フィルターをすべてクリア",
  clearSort: "並べ替えを解除",
  collapseGroup: (name) => `${name} を折りたたむ`,
  expandGroup: (name) => `${name} を展開`,
  groupBy: (name) => `${name} でグループ化`,
  groupRows: (n) => `${n} 行`,
  blankGroup: "(空白)",
  ungroup: (name) => `${name} でのグループ化を解除`,
  columnMenu: (name) => `${name} 列のオプション`,
  columns: "列",
  copied: (n) => `${n} 個のセルをコピーしました`,
  copyFailed: "クリップボードにコピーできませんでした",
  density: { comfortable: "ゆったり", compact: "コンパクト" },
  empty: "行がありません",
  exportCsv: "CSV をエクスポート",
  more: "その他",
  rowActions: (name) => `${name} の操作`,
  rowActionsHeader: "操作",
  filterCleared: (name) => `${name} のフィルターをクリアしました`,
  filterMenu: (name) => `${name} で絞り込む`,
  filterPlaceholder: { date: ">=2026-10-01", number: ">10, 1..5", select: "値を選択", text: "含む" },
  filterSet: (name, value) => `${name} のフィルター: ${value}`,
  filterValue: "値",
  filterValueTo: "終了",
  filters: "フィルター",
  firstPage: "最初のページ",
  hide: "列を非表示",
  lastPage: "最後のページ",
  loading: "読み込んでいます...",
  loadMore: "さらに読み込む",
  loadMoreValues: "さらに値を読み込む",
  loadingMore: "さらに読み込んでいます...",
  modes: { infinite: "スクロールで読み込む", paged: "ページ", virtual: "一度にすべて" },
  moveLeft: "左へ移動",
  moveRight: "右へ移動",
  nextPage: "次のページ",
  noMatches: "一致するものはありません",
  noValues: "値がありません",
  operator: "演算子",
  or: "または",
  operators: {
    between: "範囲",
    contains: "含む",
    equals: "等しい",
    gt: "より大きい",
    lt: "より小さい",
    startsWith: "で始まる",
  },
  page: (page, count) => `${page} / ${count} ページ`,
  pasted: (n) => `${n} 個のセルに貼り付けました`,
  pinLeft: "左に固定",
  pinRight: "右に固定",
  previousPage: "前のページ",
  removeCondition: (n) => `条件 ${n} を削除`,
  resetView: "表示をリセット",
  resizeColumn: (name) => `${name} の幅を変更`,
  retry: "再試行",
  rows: (shown, total) => (shown === total ? `${shown} 行` : `${total} 行中 ${shown} 行`),
  rowsPerPage: "ページあたりの行数",
  search: "検索",
  searchValues: "値を検索",
  selectAll: "すべての行を選択",
  selectRow: "行を選択",
  selected: (n) => `${n} 件選択`,
  sortAsc: "昇順で並べ替え",
  sortDesc: "降順で並べ替え",
  summary: (count, sum, average) => summaryOf([["件数", count], ["合計", sum], ["平均", average]], ":"),
  unpin: "固定を解除",
  values: "値",
  valuesError: "値を読み込めませんでした",
  valuesLoaded: (n, more) => `${n} 個の値を読み込みました${more ? " (さらにあります)" : ""}`,
  valuesLoading: "値を読み込んでいます...",
  valuesSelected: (n) => `${n} 件選択`,
  view: "行",
};

export const gridPtBR: GridLabels = {
  addCondition: "Adicionar condição",
  allValues: "(Selecionar tudo)",
  and: "E",
  applyFilter: "Aplicar",
  clearFilter: "Limpar filtro",
  clearFilters: "Limpar filtros",
  clearSort: "Limpar ordenação",
  collapseGroup: (name) => `Recolher ${name}`,
  expandGroup: (name) => `Expandir ${name}`,
  groupBy: (name) => `Agrupar por ${name}`,
  groupRows: (n) => `${n} ${one(n, "linha", "linhas")}`,
  blankGroup: "(vazio)",
  ungroup: (name) => `Parar de agrupar por ${name}`,
  columnMenu: (name) => `Opções da coluna ${name}`,
  columns: "Colunas",
  copied: (n) => `${n} ${one(n, "célula copiada", "células copiadas")}`,
  copyFailed: "Não foi possível copiar para a área de transferência",
  density: { comfortable: "Confortável", compact: "Compacta" },
  empty: "Nenhuma linha",
  exportCsv: "Exportar CSV",
  more: "Mais",
  rowActions: (name) => `Ações para ${name}`,
  rowActionsHeader: "Ações",
  filterCleared: (name) => `Filtro de ${name} removido`,
  filterMenu: (name) => `Filtrar ${name}`,
  filterPlaceholder: { date: ">=2026-10-01", number: ">10, 1..5", select: "Selecionar valores", text: "Contém" },
  filterSet: (name, value) => `Filtro de ${name}: ${value}`,
  filterValue: "Valor",
  filterValueTo: "Até",
  filters: "Filtros",
  firstPage: "Primeira página",
  hide: "Ocultar coluna",
  lastPage: "Última página",
  loading: "Carregando...",
  loadMore: "Carregar mais",
  loadMoreValues: "Carregar mais valores",
  loadingMore: "Carregando mais...",
  modes: { infinite: "Carregar ao rolar", paged: "Páginas", virtual: "Tudo de uma vez" },
  moveLeft: "Mover para a esquerda",
  moveRight: "Mover para a direita",
  nextPage: "Próxima página",
  noMatches: "Nenhum resultado",
  noValues: "Nenhum valor",
  operator: "Operador",
  or: "Ou",
  operators: {
    between: "Entre",
    contains: "Contém",
    equals: "Igual a",
    gt: "Maior que",
    lt: "Menor que",
    startsWith: "Começa com",
  },
  page: (page, count) => `Página ${page} de ${count}`,
  pasted: (n) => `Colado em ${n} ${one(n, "célula", "células")}`,
  pinLeft: "Fixar à esquerda",
  pinRight: "Fixar à direita",
  previousPage: "Página anterior",
  removeCondition: (n) => `Remover condição ${n}`,
  resetView: "Redefinir visualização",
  resizeColumn: (name) => `Redimensionar ${name}`,
  retry: "Tentar novamente",
  rows: (shown, total) =>
    shown === total ? `${shown} ${one(total, "linha", "linhas")}` : `${shown} de ${total} ${one(total, "linha", "linhas")}`,
  rowsPerPage: "Linhas por página",
  search: "Pesquisar",
  searchValues: "Pesquisar valores",
  selectAll: "Selecionar todas as linhas",
  selectRow: "Selecionar linha",
  selected: (n) => `${n} ${one(n, "selecionada", "selecionadas")}`,
  sortAsc: "Ordem crescente",
  sortDesc: "Ordem decrescente",
  summary: (count, sum, average) => summaryOf([["Contagem", count], ["Soma", sum], ["Média", average]], ":"),
  unpin: "Desafixar",
  values: "Valores",
  valuesError: "Não foi possível carregar os valores",
  valuesLoaded: (n, more) =>
    `${n} ${one(n, "valor carregado", "valores carregados")}${more ? ", há mais disponíveis" : ""}`,
  valuesLoading: "Carregando valores...",
  valuesSelected: (n) => `${n} ${one(n, "selecionado", "selecionados")}`,
  view: "Linhas",
};
