import { Link } from "react-router";
import { useTranslations } from "../i18n/I18nProvider";

export function NotFound() {
  const t = useTranslations();
  return (
    <section className="qm-page" data-testid="not-found">
      <h1 className="qm-page-title">{t.pages.notFound}</h1>
      <p>{t.pages.notFoundNextStep}</p>
      <Link to="/dashboard" className="cvt-button">
        {t.pages.openDashboard}
      </Link>
    </section>
  );
}
