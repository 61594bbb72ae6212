import { act, fireEvent, render } from "@testing-library/react";
import type { ReactNode } from "react";
import { MemoryRouter, useLocation, useNavigate, type NavigateFunction } from "react-router";
import { App } from "../app/App";
import { LogProvider } from "../app/logs/LogProvider";
import { NativeProvider } from "../lib/native/NativeContext";
import { createFakeNative } from "./fakeNative";

export interface RouterProbe {
  pathname: string;
  navigate: NavigateFunction;
}

/** Renders the whole application on a memory router at `entries` (the last one current), with a
 *  fake shell, and skips the start screen. `probe` follows the router's location. */
export async function renderApp(entries: string[], fake = createFakeNative({ take_pending_qeb_open_paths: () => [] })) {
  const probe = {} as RouterProbe;
  function Probe() {
    probe.pathname = useLocation().pathname;
    probe.navigate = useNavigate();
    return null;
  }
  function TestRouter({ children }: { children: ReactNode }) {
    return (
      <MemoryRouter initialEntries={entries} initialIndex={entries.length - 1}>
        {children}
        <Probe />
      </MemoryRouter>
    );
  }
  const view = render(
    <NativeProvider native={fake.native}>
      <LogProvider>
        <App router={TestRouter} />
      </LogProvider>
    </NativeProvider>,
  );
  fireEvent.keyDown(window, { key: "Escape" });
  await act(async () => {});
  return { ...view, fake, probe };
}
