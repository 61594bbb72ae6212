import { act, fireEvent, render } from "@testing-library/react";
import { createMemoryRouter, type DataRouter } from "react-router";
import { App } from "@/app/App";
import { NativeProvider } from "@/api/NativeContext";
import { LogProvider } from "@/features/debugConsole";
import { createFakeNative } from "@/test/fakeNative";

export interface RouterProbe {
  readonly pathname: string;
  navigate: DataRouter["navigate"];
}

/** Renders the whole application on a memory router at `entries` (the last one current), with a
 *  fake shell, and skips the start screen. `probe` follows the router's location. */
export async function renderApp(entries: string[], fake = createFakeNative({ take_pending_qeb_open_paths: () => [] })) {
  let router: DataRouter | null = null;
  const probe: RouterProbe = {
    get pathname() {
      return router!.state.location.pathname;
    },
    navigate: (...args: Parameters<DataRouter["navigate"]>) => router!.navigate(...(args as [never])),
  } as RouterProbe;
  const view = render(
    <NativeProvider native={fake.native}>
      <LogProvider>
        <App
          createRouter={(routes) =>
            (router = createMemoryRouter(routes, { initialEntries: entries, initialIndex: entries.length - 1 }))
          }
        />
      </LogProvider>
    </NativeProvider>,
  );
  fireEvent.keyDown(window, { key: "Escape" });
  await act(async () => {});
  return { ...view, fake, probe, router: () => router! };
}
