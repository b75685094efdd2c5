/** A page whose content arrives later: its route exists and shows its title. */
export function NotBuilt({ title }: { title: string }) {
  return (
    <section className="qm-page" data-testid="not-built" aria-labelledby="qm-page-title">
      <h1 id="qm-page-title" className="qm-page-title">
        {title}
      </h1>
      <p className="cvt-muted">Not built yet.</p>
    </section>
  );
}
