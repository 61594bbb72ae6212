// Test-only page: the playback components over a stored transcript (?id=…).
export function PlaybackTestPage() {
  return <section data-page="playback-test" />;
}
