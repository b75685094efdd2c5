import { useTranslations } from "../i18n/I18nProvider";

/** A page whose content arrives later: its route exists and shows its title. */
export function NotBuilt({ title }: { title: string }) {
  const t = useTranslations();
  return (
    <section className="qm-page" data-testid="not-built" aria-labelledby="qm-page-title">
      <h1 id="qm-page-title" className="qm-page-title">
        {title}
      </h1>
      <p className="cvt-muted">{t.pages.notBuilt}</p>
    </section>
  );
}
