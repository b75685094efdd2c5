// Exports: ReadAsAdminButton — "Read as administrator", shown while the event read reports unreadable logs and the
// program has not said that it runs as administrator. The page owns the relaunch mutation so it can show its failure.
import { useOptionalTranslations } from "../i18n/I18nProvider";
import { useIsRunningAsAdmin, type useRelaunchAsAdmin } from "./elevation";

interface ReadAsAdminButtonProps {
  unreadableChannels: number;
  relaunch: ReturnType<typeof useRelaunchAsAdmin>;
}

export function ReadAsAdminButton({ unreadableChannels, relaunch }: ReadAsAdminButtonProps) {
  const t = useOptionalTranslations();
  const admin = useIsRunningAsAdmin();
  if (unreadableChannels <= 0 || admin.data === true) return null;
  return (
    <button type="button" className="cvt-button cvt-button-outline cvt-button-sm" disabled={relaunch.isPending} onClick={() => relaunch.mutate()}>
      {t.eventRead.readAsAdmin}
    </button>
  );
}
