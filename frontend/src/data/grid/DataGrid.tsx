// Exports: DataGrid, Density, Pinning, DataGridProps — the virtualised data grid (TanStack Table + Virtual) driven
// by a table's layout columns: sort, filters with value lists, widths, order, visibility, density and pinning.
import { flexRender, getCoreRowModel, useReactTable, type ColumnDef, type ColumnPinningState, type ColumnSizingState, type SortingState, type Updater } from "@tanstack/react-table";
import { useVirtualizer } from "@tanstack/react-virtual";
import { ArrowDown, ArrowUp, Columns3, Filter, MoreVertical, Rows3, X } from "lucide-react";
import { DropdownMenu, Popover } from "radix-ui";
import { memo, useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import type { GridLabels } from "../../i18n/grid";
import type { LayoutColumn } from "../layout";
import type { ResultRow } from "../queryEngine";
import { filterKind } from "../queryEngine";
import type { FilterCondition } from "../queryValues";
import { conditionOps, draftOf, filterOf, type FilterDraft } from "./filterMenu";

import { columnPixels, gridColumns, initialSorting, movedOrder, ROWID, type GridView, type SortEntry } from "./gridLayout";
import "../data.css";

export type Density = "comfortable" | "compact";
export type Pinning = ColumnPinningState;

const ROW_HEIGHT: Record<Density, number> = { comfortable: 36, compact: 28 };
const apply = <T,>(updater: Updater<T>, old: T): T => (typeof updater === "function" ? (updater as (o: T) => T)(old) : updater);

export interface DataGridProps {
  columns: readonly LayoutColumn[];
  rows: readonly ResultRow[];
  labels: GridLabels;
  rootSize: number;
  header: (alias: string) => string;
  cellText: (column: LayoutColumn, value: unknown) => string;
  rowId: (row: ResultRow, index: number) => string;
  density: Density;
  onDensity: (density: Density) => void;
  pinning: Pinning;
  onPinning: (pinning: Pinning) => void;
  onSort: (sorting: SortEntry[]) => void;
  onFilter: (alias: string, filter: unknown) => void;
  onView: (view: GridView) => void;
  readValues: (alias: string, search: string, cursor?: string) => Promise<{ values: string[]; nextCursor?: string }>;
  rowActions: (row: ResultRow) => ReactNode;
  /** Shown in place of the rows when there are none. */
  empty: ReactNode;
}

function FilterMenu({ column, name, labels, onFilter, readValues }: { column: LayoutColumn; name: string; labels: GridLabels; onFilter: DataGridProps["onFilter"]; readValues: DataGridProps["readValues"] }) {
  const kind = filterKind(column.displayType);
  const current = column.filter;
  const [open, setOpen] = useState(false);
  const [draft, setDraft] = useState<FilterDraft>(() => draftOf(current));
  const [search, setSearch] = useState("");
  const [values, setValues] = useState<string[]>([]);
  const [cursor, setCursor] = useState<string | undefined>();
  const [state, setState] = useState<"idle" | "loading" | "failed">("idle");

  const load = useCallback(
    async (reset: boolean, from?: string) => {
      setState("loading");
      try {
        const page = await readValues(column.selectAlias, search, reset ? undefined : from);
        setValues((old) => (reset ? page.values : [...old, ...page.values]));
        setCursor(page.nextCursor);
        setState("idle");
      } catch {
        setState("failed");
      }
    },
    [column.selectAlias, readValues, search],
  );
  useEffect(() => {
    if (open) void load(true);
  }, [open, load]);

  // Each opening starts from the stored filter, which may have changed since the last one (Clear filters).
  const openChange = (next: boolean) => {
    if (next) setDraft(draftOf(current));
    setOpen(next);
  };
  const commit = () => {
    onFilter(column.selectAlias, filterOf(draft, current));
    setOpen(false);
  };
  const setCondition = (index: number, change: Partial<FilterCondition>) =>
    setDraft((old) => ({
      ...old,
      conditions: old.conditions.map((c, i) => {
        if (i !== index) return c;
        const next = { ...c, ...change };
        if (next.op === "between") next.to ??= "";
        else delete next.to;
        return next;
      }),
    }));
  const active = current !== null && current !== undefined && current !== "";
  return (
    <Popover.Root open={open} onOpenChange={openChange}>
      <Popover.Trigger asChild>
        <button type="button" className="qm-grid-icon" aria-label={labels.filterMenu(name)} data-active={active} title={labels.filterMenu(name)}>
          <Filter size={13} aria-hidden />
        </button>
      </Popover.Trigger>
      <Popover.Portal>
        <Popover.Content className="cvt-menu qm-filter-menu" sideOffset={4} align="start">
          <form
            onSubmit={(e) => {
              e.preventDefault();
              commit();
            }}
          >
            <input
              className="cvt-input"
              aria-label={labels.filterValue}
              placeholder={labels.filterPlaceholder[kind === "text" ? "text" : kind]}
              value={draft.text}
              onChange={(e) => setDraft((old) => ({ ...old, text: e.target.value }))}
            />
            {draft.conditions.length > 0 ? (
              <ol className="qm-filter-conditions" aria-label={labels.filters} data-testid="filter-conditions">
                {draft.conditions.map((c, i) => (
                  <li key={i} className="qm-row qm-filter-condition">
                    <select className="cvt-input" aria-label={labels.operator} value={c.op} onChange={(e) => setCondition(i, { op: e.target.value })}>
                      {conditionOps(kind, c.op).map((op) => (
                        <option key={op} value={op}>
                          {labels.operators[op as keyof GridLabels["operators"]] ?? op}
                        </option>
                      ))}
                    </select>
                    <input className="cvt-input" aria-label={labels.filterValue} value={String(c.value ?? "")} onChange={(e) => setCondition(i, { value: e.target.value })} />
                    {c.op === "between" ? (
                      <input className="cvt-input" aria-label={labels.filterValueTo} value={String(c.to ?? "")} onChange={(e) => setCondition(i, { to: e.target.value })} />
                    ) : null}
                    <button
                      type="button"
                      className="qm-grid-icon"
                      aria-label={labels.removeCondition(i + 1)}
                      title={labels.removeCondition(i + 1)}
                      onClick={() => setDraft((old) => ({ ...old, conditions: old.conditions.filter((_, j) => j !== i) }))}
                    >
                      <X size={13} aria-hidden />
                    </button>
                  </li>
                ))}
              </ol>
            ) : null}
            <input className="cvt-input" type="search" aria-label={labels.searchValues} placeholder={labels.searchValues} value={search} onChange={(e) => setSearch(e.target.value)} />
            <div className="qm-filter-values" role="group" aria-label={labels.values}>
              {values.map((v) => (
                <label key={v} className="qm-filter-value">
                  <input
                    type="checkbox"
                    checked={draft.checked.includes(v)}
                    onChange={(e) => {
                      const on = e.target.checked;
                      setDraft((old) => ({ ...old, checked: on ? [...old.checked.filter((x) => x !== v), v] : old.checked.filter((x) => x !== v) }));
                    }}
                  />
                  <span>{v === "" ? labels.blankGroup : v}</span>
                </label>
              ))}
              {state === "idle" && values.length === 0 ? <p className="cvt-muted">{labels.noValues}</p> : null}
              {state === "loading" ? <p className="cvt-muted">{labels.valuesLoading}</p> : null}
              {state === "failed" ? <p className="cvt-alert-text">{labels.valuesError}</p> : null}
              {cursor && state === "idle" ? (
                <button type="button" className="cvt-button cvt-button-ghost cvt-button-sm" onClick={() => void load(false, cursor)}>
                  {labels.loadMoreValues}
                </button>
              ) : null}
            </div>
            <div className="qm-row qm-filter-actions">
              <button
                type="button"
                className="cvt-button cvt-button-outline cvt-button-sm"
                onClick={() => {
                  onFilter(column.selectAlias, null);
                  setDraft(draftOf(null));
                  setOpen(false);
                }}
              >
                {labels.clearFilter}
              </button>
              <button type="submit" className="cvt-button cvt-button-sm">
                {labels.applyFilter}
              </button>
            </div>
          </form>
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  );
}

interface BodyColumn {
  id: string;
  column: LayoutColumn;
  width: number;
  pinned: "left" | "right" | undefined;
  end: boolean;
  /** Built once per column layout, shared by every row's cell. */
  style: React.CSSProperties;
}

type RenderCell = (column: LayoutColumn, row: ResultRow) => ReactNode;

const GridRow = memo(function GridRow({ row, index, start, height, cells, renderCell }: { row: ResultRow; index: number; start: number; height: number; cells: readonly BodyColumn[]; renderCell: RenderCell }) {
  return (
    <div role="row" aria-rowindex={index + 2} className="qm-grid-tr" data-testid="grid-row" style={{ height, transform: `translateY(${start}px)` }}>
      {cells.map((c) => (
        <div key={c.id} role="gridcell" className="qm-grid-td" data-column={c.id} data-align={c.end ? "end" : undefined} data-pinned={c.pinned} data-actions={c.id === ROWID ? "" : undefined} style={c.style}>
          {renderCell(c.column, row)}
        </div>
      ))}
    </div>
  );
});

function GridBody({ rows, rowId, cells, rowHeight, scrollRef, renderCell }: { rows: readonly ResultRow[]; rowId: DataGridProps["rowId"]; cells: readonly BodyColumn[]; rowHeight: number; scrollRef: React.RefObject<HTMLDivElement | null>; renderCell: RenderCell }) {
  const virtualizer = useVirtualizer({
    count: rows.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => rowHeight,
    // Every row has the same height: nothing to measure, and a few rows either side cover a fast scroll's next frame.
    overscan: 6,
  });
  useEffect(() => virtualizer.measure(), [rowHeight, virtualizer]);
  return (
    <div className="qm-grid-body" style={{ height: virtualizer.getTotalSize() }}>
      {virtualizer.getVirtualItems().map((item) => {
        const row = rows[item.index]!;
        return <GridRow key={rowId(row, item.index)} row={row} index={item.index} start={item.start} height={item.size} cells={cells} renderCell={renderCell} />;
      })}
    </div>
  );
}

export function DataGrid(props: DataGridProps) {
  const { columns, rows, labels, rootSize, header, cellText, density, pinning } = props;
  const shown = useMemo(() => gridColumns(columns), [columns]);
  const byAlias = useMemo(() => new Map(shown.map((c) => [c.selectAlias, c])), [shown]);
  const [search, setSearch] = useState("");
  const [sizing, setSizing] = useState<ColumnSizingState>(() => Object.fromEntries(shown.map((c) => [c.selectAlias, columnPixels(c, rootSize)])));
  const order = useMemo(() => shown.map((c) => c.selectAlias), [shown]);
  const visibility = useMemo(() => Object.fromEntries(shown.map((c) => [c.selectAlias, c.selectAlias === ROWID || c.showColumn])), [shown]);
  const sorting: SortingState = useMemo(() => initialSorting(columns), [columns]);

  const view = useCallback(
    (change: Partial<{ order: string[]; widths: ColumnSizingState; hidden: Set<string> }>) => {
      props.onView({
        order: change.order ?? order,
        widths: change.widths ?? sizing,
        hidden: change.hidden ?? new Set(shown.filter((c) => !c.showColumn).map((c) => c.selectAlias)),
      });
    },
    [props, order, sizing, shown],
  );

  const visibleRows = useMemo(() => {
    const wanted = search.trim().toLowerCase();
    if (wanted === "") return rows;
    return rows.filter((row) => shown.some((c) => c.selectAlias !== ROWID && cellText(c, row[c.selectAlias]).toLowerCase().includes(wanted)));
  }, [rows, search, shown, cellText]);

  const defs = useMemo<ColumnDef<ResultRow>[]>(
    () =>
      shown.map((c) => ({
        id: c.selectAlias,
        accessorFn: (row: ResultRow) => row[c.selectAlias] ?? null,
        header: () => header(c.selectAlias),
        enableSorting: c.selectAlias !== ROWID,
        enableHiding: c.selectAlias !== ROWID,
        enableResizing: true,
        enableColumnFilter: c.selectAlias !== ROWID && !c.aggregate,
        minSize: 20,
        size: columnPixels(c, rootSize),
        cell: (info) => (c.selectAlias === ROWID ? props.rowActions(info.row.original) : cellText(c, info.getValue())),
      })),
    [shown, header, rootSize, cellText, props],
  );

  const table = useReactTable({
    data: visibleRows as ResultRow[],
    columns: defs,
    getCoreRowModel: getCoreRowModel(),
    getRowId: props.rowId,
    manualSorting: true,
    manualFiltering: true,
    enableMultiSort: true,
    isMultiSortEvent: (e) => (e as MouseEvent).shiftKey,
    columnResizeMode: "onEnd",
    state: { sorting, columnOrder: order, columnVisibility: visibility, columnSizing: sizing, columnPinning: pinning },
    onSortingChange: (updater) => props.onSort(apply(updater, sorting).map(({ id, desc }) => ({ id, desc }))),
    onColumnSizingChange: (updater) => {
      const next = apply(updater, sizing);
      setSizing(next);
      view({ widths: next });
    },
    onColumnPinningChange: (updater) => props.onPinning(apply(updater, pinning)),
  });

  const scrollRef = useRef<HTMLDivElement>(null);
  // Pinned body cells stick only while they would otherwise leave their edge: left pins once the grid is scrolled
  // sideways, right pins while there is more to scroll to on the right. Where they already sit at their edge, a
  // sticky cell in every drawn row would only cost the browser a layer per row on each scrolled frame. The
  // scrolled width is measured when a size changes, never on a scrolled frame.
  useEffect(() => {
    const scroller = scrollRef.current;
    if (!scroller) return;
    let maxLeft = 0;
    const mark = () => {
      const x = scroller.scrollLeft;
      const sideways = x !== 0;
      const moreRight = x < maxLeft - 1;
      if ((scroller.dataset.scrolledX === "true") !== sideways) scroller.dataset.scrolledX = String(sideways);
      if ((scroller.dataset.moreRight === "true") !== moreRight) scroller.dataset.moreRight = String(moreRight);
    };
    const measure = () => {
      maxLeft = scroller.scrollWidth - scroller.clientWidth;
      mark();
    };
    measure();
    const sizes = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(measure);
    sizes?.observe(scroller);
    if (scroller.firstElementChild) sizes?.observe(scroller.firstElementChild);
    scroller.addEventListener("scroll", mark, { passive: true });
    return () => {
      sizes?.disconnect();
      scroller.removeEventListener("scroll", mark);
    };
  }, []);
  // Sorting and filtering happen in the query, so the rows are drawn as they come: the table's own row model
  // would only wrap every one of thousands of rows in an object before the first of them shows.
  const bodyRows = visibleRows;

  // Only the shown columns, in the same places as the headers: hidden ones take no cell in a row.
  const leftPinned = table.getLeftVisibleLeafColumns();
  const rightPinned = table.getRightVisibleLeafColumns();
  const placed = [...leftPinned, ...table.getCenterVisibleLeafColumns(), ...rightPinned];
  const edges = new Map<string, { side: "left" | "right"; offset: number }>();
  let offset = 0;
  for (const column of leftPinned) {
    edges.set(column.id, { side: "left", offset });
    offset += column.getSize();
  }
  offset = 0;
  for (const column of [...rightPinned].reverse()) {
    edges.set(column.id, { side: "right", offset });
    offset += column.getSize();
  }
  const totalWidth = placed.reduce((sum, c) => sum + c.getSize(), 0);
  const stickyStyle = (id: string) => {
    const edge = edges.get(id);
    return edge ? { position: "sticky" as const, [edge.side]: edge.offset, zIndex: 1 } : {};
  };

  const placedKey = placed.map((c) => `${c.id}:${c.getSize()}:${edges.get(c.id)?.side ?? ""}${edges.get(c.id)?.offset ?? ""}`).join("|");
  // Scrolling re-renders only the body, and each row only when it first appears.
  const bodyColumns = useMemo<BodyColumn[]>(
    () =>
      placed.map((c) => {
        const column = byAlias.get(c.id)!;
        const width = c.getSize();
        const edge = edges.get(c.id);
        return { id: c.id, column, width, pinned: edge?.side, end: column.displayType === "INTEGER", style: edge ? { width, [edge.side]: edge.offset } : { width } };
      }),
    [placedKey, byAlias],
  );
  // Bound to the row actions alone, so that a new props object leaves the drawn rows as they are.
  const { rowActions } = props;
  const renderCell = useCallback(
    (column: LayoutColumn, row: ResultRow) => (column.selectAlias === ROWID ? rowActions(row) : cellText(column, row[column.selectAlias] ?? null)),
    [rowActions, cellText],
  );

  // A move steps over the hidden columns, and stays among the columns drawn beside this one: a pinned
  // column moves within its pinned side (page memory), any other within the saved order.
  const move = (alias: string, by: -1 | 1) => {
    const side = table.getColumn(alias)?.getIsPinned();
    const region = side === "left" ? leftPinned : side === "right" ? rightPinned : table.getCenterVisibleLeafColumns();
    const shownBeside = region.map((c) => c.id).filter((id) => id !== ROWID);
    if (side) {
      const next = movedOrder(pinning[side] ?? [], shownBeside, alias, by);
      if (next) props.onPinning({ ...pinning, [side]: next });
      return;
    }
    const next = movedOrder(order, shownBeside, alias, by);
    if (next) view({ order: next });
  };
  const hide = (alias: string, hidden: boolean) => {
    const set = new Set(shown.filter((c) => !c.showColumn).map((c) => c.selectAlias));
    if (hidden) set.add(alias);
    else set.delete(alias);
    view({ hidden: set });
  };

  return (
    <div className="qm-grid" data-density={density}>
      <div className="qm-grid-toolbar qm-row">
        <input className="cvt-input qm-grid-search" type="search" aria-label={labels.search} placeholder={labels.search} value={search} onChange={(e) => setSearch(e.target.value)} />
        <span className="cvt-muted qm-grid-count" data-testid="grid-row-count">
          {labels.rows(visibleRows.length, rows.length)}
        </span>
        <span className="qm-grid-toolbar-end qm-row">
          <DropdownMenu.Root>
            <DropdownMenu.Trigger asChild>
              <button type="button" className="cvt-button cvt-button-ghost cvt-button-sm">
                <Columns3 size={14} aria-hidden /> {labels.columns}
              </button>
            </DropdownMenu.Trigger>
            <DropdownMenu.Portal>
              <DropdownMenu.Content className="cvt-menu" align="end" sideOffset={4}>
                {shown
                  .filter((c) => c.selectAlias !== ROWID)
                  .map((c) => (
                    <DropdownMenu.CheckboxItem
                      key={c.selectAlias}
                      className="cvt-menu-item"
                      checked={c.showColumn}
                      onCheckedChange={(on) => hide(c.selectAlias, on !== true)}
                      onSelect={(e) => e.preventDefault()}
                    >
                      {header(c.selectAlias)}
                    </DropdownMenu.CheckboxItem>
                  ))}
              </DropdownMenu.Content>
            </DropdownMenu.Portal>
          </DropdownMenu.Root>
          <button
            type="button"
            className="cvt-button cvt-button-ghost cvt-button-sm"
            aria-pressed={density === "compact"}
            onClick={() => props.onDensity(density === "compact" ? "comfortable" : "compact")}
          >
            <Rows3 size={14} aria-hidden /> {density === "compact" ? labels.density.comfortable : labels.density.compact}
          </button>
        </span>
      </div>
      <div ref={scrollRef} className="qm-grid-scroll" data-testid="data-grid" role="grid" aria-rowcount={bodyRows.length + 1} aria-colcount={placed.length}>
        <div className="qm-grid-inner" style={{ width: totalWidth }}>
          <div className="qm-grid-head" role="row" aria-rowindex={1}>
            {table.getHeaderGroups()[0]!.headers
              .slice()
              .sort((a, b) => placed.indexOf(a.column) - placed.indexOf(b.column))
              .map((h) => {
                const column = byAlias.get(h.column.id)!;
                const name = header(h.column.id);
                const sorted = h.column.getIsSorted();
                return (
                  <div
                    key={h.id}
                    role="columnheader"
                    className="qm-grid-th"
                    data-column={h.column.id}
                    aria-sort={sorted === "asc" ? "ascending" : sorted === "desc" ? "descending" : "none"}
                    style={{ width: h.getSize(), ...stickyStyle(h.column.id) }}
                  >
                    {h.column.getCanSort() ? (
                      <button type="button" className="qm-grid-sort" onClick={h.column.getToggleSortingHandler()} title={name}>
                        <span className="qm-grid-th-name">{flexRender(h.column.columnDef.header, h.getContext())}</span>
                        {sorted === "asc" ? <ArrowUp size={12} aria-hidden /> : sorted === "desc" ? <ArrowDown size={12} aria-hidden /> : null}
                      </button>
                    ) : (
                      <span className="qm-grid-th-name">{column.selectAlias === ROWID ? labels.rowActionsHeader : name}</span>
                    )}
                    {h.column.getCanFilter() ? <FilterMenu column={column} name={name} labels={labels} onFilter={props.onFilter} readValues={props.readValues} /> : null}
                    {column.selectAlias !== ROWID ? (
                      <DropdownMenu.Root>
                        <DropdownMenu.Trigger asChild>
                          <button type="button" className="qm-grid-icon" aria-label={labels.columnMenu(name)}>
                            <MoreVertical size={13} aria-hidden />
                          </button>
                        </DropdownMenu.Trigger>
                        <DropdownMenu.Portal>
                          <DropdownMenu.Content className="cvt-menu" align="start" sideOffset={4}>
                            <DropdownMenu.Item className="cvt-menu-item" onSelect={() => props.onSort([{ id: column.selectAlias, desc: false }])}>
                              {labels.sortAsc}
                            </DropdownMenu.Item>
                            <DropdownMenu.Item className="cvt-menu-item" onSelect={() => props.onSort([{ id: column.selectAlias, desc: true }])}>
                              {labels.sortDesc}
                            </DropdownMenu.Item>
                            <DropdownMenu.Item className="cvt-menu-item" onSelect={() => props.onSort(sorting.filter((s) => s.id !== column.selectAlias))}>
                              {labels.clearSort}
                            </DropdownMenu.Item>
                            <DropdownMenu.Separator className="cvt-menu-separator" />
                            <DropdownMenu.Item className="cvt-menu-item" onSelect={() => move(column.selectAlias, -1)}>
                              {labels.moveLeft}
                            </DropdownMenu.Item>
                            <DropdownMenu.Item className="cvt-menu-item" onSelect={() => move(column.selectAlias, 1)}>
                              {labels.moveRight}
                            </DropdownMenu.Item>
                            <DropdownMenu.Item className="cvt-menu-item" onSelect={() => h.column.pin(h.column.getIsPinned() === "left" ? false : "left")}>
                              {h.column.getIsPinned() === "left" ? labels.unpin : labels.pinLeft}
                            </DropdownMenu.Item>
                            <DropdownMenu.Item className="cvt-menu-item" onSelect={() => h.column.pin(h.column.getIsPinned() === "right" ? false : "right")}>
                              {h.column.getIsPinned() === "right" ? labels.unpin : labels.pinRight}
                            </DropdownMenu.Item>
                            <DropdownMenu.Item className="cvt-menu-item" onSelect={() => hide(column.selectAlias, true)}>
                              {labels.hide}
                            </DropdownMenu.Item>
                          </DropdownMenu.Content>
                        </DropdownMenu.Portal>
                      </DropdownMenu.Root>
                    ) : null}
                    <div
                      className="qm-grid-resizer"
                      role="separator"
                      aria-orientation="vertical"
                      aria-label={labels.resizeColumn(name)}
                      data-resizing={h.column.getIsResizing()}
                      onMouseDown={h.getResizeHandler()}
                      onTouchStart={h.getResizeHandler()}
                      style={h.column.getIsResizing() ? { transform: `translateX(${table.getState().columnSizingInfo.deltaOffset ?? 0}px)` } : undefined}
                    />
                  </div>
                );
              })}
          </div>
          {bodyRows.length === 0 ? (
            props.empty
          ) : (
            <GridBody
              rows={bodyRows}
              rowId={props.rowId}
              cells={bodyColumns}
              rowHeight={ROW_HEIGHT[density]}
              scrollRef={scrollRef}
              renderCell={renderCell}
            />
          )}
        </div>
      </div>
    </div>
  );
}

