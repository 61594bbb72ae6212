import { APP_NAME, APP_VERSION } from "./version";

export function App() {
  return (
    <main className="flex h-screen flex-col items-center justify-center gap-2">
      <h1 className="text-3xl font-semibold" data-testid="app-name">
        {APP_NAME}
      </h1>
      <p className="text-sm opacity-70" data-testid="app-version">
        {APP_VERSION}
      </p>
    </main>
  );
}
