/** A route whose page is not built yet: the frame shows around an empty page. */
export function EmptyPage({ name }: { name: string }) {
  return <section data-page={name} aria-label={name} />;
}
