import {
  flexRender,
  getCoreRowModel,
  getFilteredRowModel,
  getPaginationRowModel,
  getSortedRowModel,
  useReactTable,
  type PaginationState,
  type SortingState,
} from "@tanstack/react-table";
import { ArrowDown, ArrowUp, Flag, List, MoreHorizontal } from "lucide-react";
import { DropdownMenu } from "radix-ui";
import { useEffect, useMemo, useRef, useState } from "react";
import { Link } from "react-router";
import { invoke, type ExportSummary } from "../../bridge";
import { toCommandError, type CommandError } from "../../app/errors";
import { useLanguage, useTranslations } from "../../i18n/I18nProvider";
import { fill, gridLabelsFor } from "../../i18n/languages";
import { toDisplayFormat } from "../../settings/display";
import { useSettings } from "../../settings/SettingsProvider";
import { flaggedColumns, shownTime, text } from "./columns";
import { useFlaggedEvents, useRereadFlagged } from "./flaggedQuery";
import { flaggedNotices, type Verification } from "./notices";

const PAGE_SIZES = [25, 50, 100, 250];

export function FlaggedPage() {
  const t = useTranslations();
  const language = useLanguage();
  const grid = gridLabelsFor(language);
  const { settings } = useSettings();
  const format = useMemo(() => toDisplayFormat(settings, language), [settings, language]);
  const flagged = useFlaggedEvents();
  const reread = useRereadFlagged();

  const [verification, setVerification] = useState<Verification | null>(null);
  const [verifying, setVerifying] = useState(false);
  const [exported, setExported] = useState<ExportSummary | null>(null);
  const [exportFailed, setExportFailed] = useState(false);
  const [exporting, setExporting] = useState(false);
  const [unflagFailure, setUnflagFailure] = useState<CommandError | null>(null);
  const [unflagging, setUnflagging] = useState<ReadonlySet<string>>(new Set());

  // A check describes the list it ran on: a different number of events drops it.
  const count = flagged.data?.length;
  const shownCount = useRef<number | undefined>(undefined);
  useEffect(() => {
    if (count !== shownCount.current) {
      shownCount.current = count;
      if (count !== undefined) setVerification(null);
    }
  }, [count]);

  const verify = async () => {
    setVerifying(true);
    try {
      setVerification({ report: await invoke("verify_evidence") });
    } catch {
      setVerification({ failed: true });
    } finally {
      setVerifying(false);
    }
  };

  const exportForReview = async () => {
    setExporting(true);
    try {
      setExported(await invoke("export_evidence"));
      setExportFailed(false);
    } catch {
      setExportFailed(true);
    } finally {
      setExporting(false);
    }
  };

  const unflag = async (id: string) => {
    setUnflagging((s) => new Set(s).add(id));
    try {
      await invoke("unflag_event", { id });
      setUnflagFailure(null);
      await reread();
    } catch (error) {
      setUnflagFailure(toCommandError(error));
    } finally {
      setUnflagging((s) => {
        const next = new Set(s);
        next.delete(id);
        return next;
      });
    }
  };

  const columns = useMemo(() => flaggedColumns(t, format), [t, format]);

  const [sorting, setSorting] = useState<SortingState>([]);
  const [pagination, setPagination] = useState<PaginationState>({ pageIndex: 0, pageSize: PAGE_SIZES[0]! });
  const rows = useMemo(() => flagged.data ?? [], [flagged.data]);
  const table = useReactTable({
    data: rows,
    columns,
    state: { sorting, pagination },
    onSortingChange: setSorting,
    onPaginationChange: setPagination,
    getRowId: (r) => r.id,
    getCoreRowModel: getCoreRowModel(),
    getSortedRowModel: getSortedRowModel(),
    getFilteredRowModel: getFilteredRowModel(),
    getPaginationRowModel: getPaginationRowModel(),
    // A re-read keeps the page; only a list that no longer reaches it moves it back (below).
    autoResetPageIndex: false,
  });
  // When the list shrinks under the page shown (an unflag, a re-read, a filter), show its last page instead:
  // set during render, so the empty page past the end is never drawn.
  const lastPage = Math.max(0, table.getPageCount() - 1);
  if (pagination.pageIndex > lastPage) setPagination({ ...pagination, pageIndex: lastPage });

  const notices = flaggedNotices({ exported, exportFailed, verification, unflagFailure }, t);
  const firstLoad = flagged.isPending;
  const pageCount = Math.max(1, table.getPageCount());

  let body;
  if (flagged.isPending) {
    body = (
      <p className="cvt-muted" role="status" data-testid="flagged-loading">
        {t.flagged.loading}
      </p>
    );
  } else if (flagged.isError && !flagged.data) {
    body = (
      <div role="alert" className="cvt-card qm-error-panel" data-testid="flagged-failed">
        <h2>{t.flagged.title}</h2>
        <p>{t.flagged.loadFailed}</p>
        <button type="button" className="cvt-button" onClick={() => void flagged.refetch()}>
          {t.errors.tryAgain}
        </button>
      </div>
    );
  } else if (rows.length === 0) {
    body = (
      <div className="cvt-card qm-empty" data-testid="flagged-empty">
        <Flag size={28} aria-hidden="true" />
        <h2>{t.flagged.emptyTitle}</h2>
        <p className="cvt-muted">{t.flagged.empty}</p>
      </div>
    );
  } else {
    body = (
      <div className="qm-table-wrap">
        <table className="qm-table" data-testid="flagged-grid" aria-rowcount={rows.length}>
          <thead>
            <tr>
              {table.getFlatHeaders().map((header) => {
                const sorted = header.column.getIsSorted();
                const name = text(header.column.columnDef.header);
                return (
                  <th key={header.id} scope="col" aria-sort={sorted === "asc" ? "ascending" : sorted === "desc" ? "descending" : "none"}>
                    <button type="button" className="qm-table-sort" onClick={header.column.getToggleSortingHandler()}>
                      {name}
                      {sorted === "asc" ? <ArrowUp size={12} aria-hidden="true" /> : sorted === "desc" ? <ArrowDown size={12} aria-hidden="true" /> : null}
                    </button>
                    <input
                      className="cvt-input qm-table-filter"
                      aria-label={grid.filterMenu(name)}
                      placeholder={grid.filterPlaceholder.text}
                      value={text(header.column.getFilterValue())}
                      onChange={(e) => {
                        header.column.setFilterValue(e.target.value || undefined);
                        table.setPageIndex(0);
                      }}
                    />
                  </th>
                );
              })}
              <th scope="col">
                <span className="sr-only">{grid.rowActionsHeader}</span>
              </th>
            </tr>
          </thead>
          <tbody>
            {table.getRowModel().rows.map((row) => {
              const label = fill(t.flagged.removeNamed, text(row.original.event_id), shownTime(row.original.time_created, format));
              return (
                <tr key={row.id} data-row-id={row.id}>
                  {row.getVisibleCells().map((cell) => (
                    <td key={cell.id}>{flexRender(cell.column.columnDef.cell, cell.getContext())}</td>
                  ))}
                  <td>
                    <DropdownMenu.Root>
                      <DropdownMenu.Trigger asChild>
                        <button type="button" className="cvt-button cvt-button-ghost cvt-button-sm" aria-label={grid.rowActions(text(row.original.event_id))}>
                          <MoreHorizontal size={14} aria-hidden="true" />
                        </button>
                      </DropdownMenu.Trigger>
                      <DropdownMenu.Portal>
                        <DropdownMenu.Content className="cvt-menu" align="end">
                          <DropdownMenu.Item className="cvt-menu-item" disabled={unflagging.has(row.id)} onSelect={() => void unflag(row.id)}>
                            {label}
                          </DropdownMenu.Item>
                        </DropdownMenu.Content>
                      </DropdownMenu.Portal>
                    </DropdownMenu.Root>
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
        <div className="qm-row qm-table-pager">
          <label className="qm-row">
            <span>{grid.rowsPerPage}</span>
            <select className="cvt-input" value={table.getState().pagination.pageSize} onChange={(e) => table.setPageSize(Number(e.target.value))}>
              {PAGE_SIZES.map((size) => (
                <option key={size} value={size}>
                  {size}
                </option>
              ))}
            </select>
          </label>
          <span>{grid.page(table.getState().pagination.pageIndex + 1, pageCount)}</span>
          <button type="button" className="cvt-button cvt-button-outline cvt-button-sm" disabled={!table.getCanPreviousPage()} onClick={() => table.previousPage()}>
            {grid.previousPage}
          </button>
          <button type="button" className="cvt-button cvt-button-outline cvt-button-sm" disabled={!table.getCanNextPage()} onClick={() => table.nextPage()}>
            {grid.nextPage}
          </button>
        </div>
      </div>
    );
  }

  return (
    <section className="qm-page" data-testid="flagged-page" aria-labelledby="qm-page-title">
      <nav className="qm-breadcrumb cvt-muted qm-small">
        <Link to="/data">{t.nav.main.data}</Link> <span aria-hidden="true">/</span> <span aria-current="page">{t.flagged.title}</span>
      </nav>
      <div className="qm-row qm-space-between">
        <h1 id="qm-page-title" className="qm-page-title qm-row">
          <List size={20} aria-hidden="true" />
          {t.flagged.title}
        </h1>
        <div className="qm-row" role="toolbar" aria-label={t.flagged.title}>
          <button type="button" className="cvt-button cvt-button-outline" disabled={verifying || firstLoad} onClick={() => void verify()}>
            {verifying ? t.flagged.verifying : t.flagged.verify}
          </button>
          <button type="button" className="cvt-button" disabled={exporting || !flagged.data || rows.length === 0} onClick={() => void exportForReview()}>
            {exporting ? t.flagged.exporting : t.flagged.export}
          </button>
        </div>
      </div>
      <div className="qm-notices" data-testid="flagged-notices">
        {notices.map((n) => (
          <p key={n.id} role={n.tone} data-notice={n.id} className={n.tone === "alert" ? "cvt-alert-text" : "cvt-muted"}>
            {n.text}
          </p>
        ))}
      </div>
      {body}
    </section>
  );
}
