import { Check, ChevronDown, ChevronRight } from "lucide-react";
import { DropdownMenu } from "radix-ui";
import { useEffect, useState } from "react";
import { useNavigate } from "react-router";
import { getVersion, invoke } from "../bridge";
import { useLanguage, useSetLanguage, useTranslations } from "../i18n/I18nProvider";
import { LANGUAGE_CODES, TEXT_TABLES } from "../i18n/languages";
import { AppearanceDialog } from "../theme/AppearanceDialog";
import pobble from "../assets/Pobble-Prime.png";
import { DOCS_URL, WEBSITE_URL } from "./links";
import { isUpdaterEnabled, updateErrorText, updateStateText, useUpdateState } from "./updates";

const openExternal = (url: string) =>
  invoke("open_external", { url }).catch((error: unknown) => console.error("Failed to open link:", error));

/** The application menu at the left of the main window's title bar. */
export function AppMenu({ tessaryHref }: { tessaryHref?: string | null }) {
  const t = useTranslations();
  const language = useLanguage();
  const setLanguage = useSetLanguage();
  const navigate = useNavigate();
  const [version, setVersion] = useState<string | null>(null);
  const [versionFailed, setVersionFailed] = useState(false);
  const [updater, setUpdater] = useState(false);
  const [update, setUpdate] = useUpdateState();
  const [appearanceOpen, setAppearanceOpen] = useState(false);

  useEffect(() => {
    let gone = false;
    getVersion().then(
      (v) => !gone && setVersion(v),
      (error: unknown) => {
        console.warn("Could not read the version:", error);
        if (!gone) setVersionFailed(true);
      },
    );
    void isUpdaterEnabled().then((on) => !gone && setUpdater(on));
    return () => {
      gone = true;
    };
  }, []);

  const versionLabel = versionFailed ? t.nav.menu.unknownVersion : `v${version ?? "..."}`;
  const versionText = `${versionLabel} ${updateStateText(update, updater, t)}`.trim();
  const versionEnabled = updater && update.word !== "checking" && update.word !== "downloading";

  const checkForUpdates = () => {
    invoke("check_for_updates").catch((error: unknown) => {
      console.error("Update command failed:", error);
      setUpdate({ word: "error", errorKind: "unknown" });
    });
  };

  return (
    <>
      <DropdownMenu.Root>
        <DropdownMenu.Trigger asChild>
          <button type="button" className="qm-app-menu-trigger" aria-label={t.nav.menu.appMenu} data-testid="app-menu">
            <img src={pobble} alt="" width={20} height={20} />
            <ChevronDown size={14} aria-hidden="true" />
          </button>
        </DropdownMenu.Trigger>
        <DropdownMenu.Portal>
          <DropdownMenu.Content className="cvt-menu" align="start" sideOffset={4}>
            <DropdownMenu.Item
              className="cvt-menu-item"
              onSelect={() => {
                invoke("focus_alert_window").catch((error: unknown) => console.error("Failed to open alert window", error));
              }}
            >
              {t.nav.menu.openAlerts}
            </DropdownMenu.Item>
            <DropdownMenu.Sub>
              <DropdownMenu.SubTrigger className="cvt-menu-item">
                {t.nav.menu.helpSupport}
                <ChevronRight size={14} className="ml-auto" aria-hidden="true" />
              </DropdownMenu.SubTrigger>
              <DropdownMenu.Portal>
                <DropdownMenu.SubContent className="cvt-menu">
                  <DropdownMenu.Item className="cvt-menu-item" onSelect={() => void openExternal(DOCS_URL)}>
                    {t.nav.menu.documentation}
                  </DropdownMenu.Item>
                </DropdownMenu.SubContent>
              </DropdownMenu.Portal>
            </DropdownMenu.Sub>
            <DropdownMenu.Item className="cvt-menu-item" onSelect={() => void openExternal(WEBSITE_URL)}>
              {t.nav.menu.visitWebsite}
            </DropdownMenu.Item>
            <DropdownMenu.Item
              className="cvt-menu-item"
              onSelect={() => (tessaryHref ? void openExternal(tessaryHref) : setAppearanceOpen(true))}
            >
              {t.nav.menu.appearance}
            </DropdownMenu.Item>
            <DropdownMenu.Item className="cvt-menu-item" onSelect={() => void navigate("/settings")}>
              {t.nav.menu.settings}
            </DropdownMenu.Item>
            <DropdownMenu.Sub>
              <DropdownMenu.SubTrigger className="cvt-menu-item" data-testid="language-menu">
                {t.lang.name}
                <ChevronRight size={14} className="ml-auto" aria-hidden="true" />
              </DropdownMenu.SubTrigger>
              <DropdownMenu.Portal>
                <DropdownMenu.SubContent className="cvt-menu" aria-label={t.lang.selectLanguageLabel}>
                  {LANGUAGE_CODES.map((code) => (
                    <DropdownMenu.CheckboxItem
                      key={code}
                      className="cvt-menu-item"
                      checked={code === language}
                      onSelect={() => setLanguage(code)}
                    >
                      <span className="qm-menu-check">
                        <DropdownMenu.ItemIndicator>
                          <Check size={14} aria-hidden="true" />
                        </DropdownMenu.ItemIndicator>
                      </span>
                      {TEXT_TABLES[code].lang.name}
                    </DropdownMenu.CheckboxItem>
                  ))}
                </DropdownMenu.SubContent>
              </DropdownMenu.Portal>
            </DropdownMenu.Sub>
            <DropdownMenu.Separator className="cvt-menu-separator" />
            <DropdownMenu.Item className="cvt-menu-item" disabled={!versionEnabled} onSelect={checkForUpdates} data-testid="version-item">
              {versionText}
            </DropdownMenu.Item>
            {update.word === "error" ? (
              <>
                <DropdownMenu.Item className="cvt-menu-item" disabled>
                  {updateErrorText(update.errorKind, t)}
                </DropdownMenu.Item>
                {update.errorKind === "signature" ? (
                  <DropdownMenu.Item className="cvt-menu-item" onSelect={() => void openExternal(WEBSITE_URL)}>
                    {t.update.openDownloadPage}
                  </DropdownMenu.Item>
                ) : null}
              </>
            ) : null}
            <DropdownMenu.Separator className="cvt-menu-separator" />
            <DropdownMenu.Item
              className="cvt-menu-item cvt-menu-item-destructive"
              onSelect={() => {
                invoke("exit_app").catch((error: unknown) => console.error("Failed to quit:", error));
              }}
            >
              {t.nav.menu.quit}
            </DropdownMenu.Item>
          </DropdownMenu.Content>
        </DropdownMenu.Portal>
      </DropdownMenu.Root>
      <AppearanceDialog open={appearanceOpen} onOpenChange={setAppearanceOpen} />
    </>
  );
}
