import { useCallback, useEffect, useRef, useState } from "react";
import { createBrowserRouter, RouterProvider, type DataRouter, type RouteObject } from "react-router";
import { Splash } from "@/features/startup";
import { ApiEndpointBadge } from "@/features/sync";
import { appRoutes } from "./routes/routes";

export type CreateRouter = (routes: RouteObject[]) => DataRouter;

/** The start screen first, then the router; nothing below the router mounts before the start
 *  screen has finished. Routes are history paths: the app scheme answers every deep path with
 *  the page, so a reload on any route comes back to it. Tests pass a memory router. */
export function App({ createRouter = createBrowserRouter }: { createRouter?: CreateRouter }) {
  const [router, setRouter] = useState<DataRouter | null>(null);
  const created = useRef<DataRouter | null>(null);

  // Made once, when the start screen ends (an event, so a strict-mode double render never makes
  // a second router that would also listen to the history).
  const start = useCallback(() => {
    created.current ??= createRouter(appRoutes);
    setRouter(created.current);
  }, [createRouter]);

  useEffect(
    () => () => {
      created.current?.dispose();
      created.current = null;
    },
    [],
  );

  return (
    <>
      <ApiEndpointBadge />
      {router ? <RouterProvider router={router} /> : <Splash onFinish={start} />}
    </>
  );
}
