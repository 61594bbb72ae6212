import { useState, type ReactNode } from "react";
import { HashRouter } from "react-router";
import { AppRoutes } from "./AppRoutes";
import { QebOpenListener } from "./QebOpenListener";
import { ApiEndpointBadge } from "./frame/ApiEndpointBadge";
import { FileDropProvider } from "./frame/FileDropProvider";
import { Splash } from "./splash/Splash";

/** The start screen first, then the router; nothing below the router mounts before the start
 *  screen has finished. The page is served from the app's own scheme, whose paths are assets, so
 *  the routes live in the address's hash. `router` lets tests supply a memory router. */
export function App({ router: Router = HashRouterShell }: { router?: (props: { children: ReactNode }) => ReactNode }) {
  const [started, setStarted] = useState(false);
  return (
    <>
      <ApiEndpointBadge />
      {!started ? (
        <Splash onFinish={() => setStarted(true)} />
      ) : (
        <Router>
          <QebOpenListener />
          <FileDropProvider>
            <div className="App">
              <AppRoutes />
            </div>
          </FileDropProvider>
        </Router>
      )}
    </>
  );
}

function HashRouterShell({ children }: { children: ReactNode }) {
  return <HashRouter>{children}</HashRouter>;
}
