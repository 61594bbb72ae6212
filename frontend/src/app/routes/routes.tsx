import type { ReactNode } from "react";
import { isRouteErrorResponse, Link, Navigate, Outlet, useRouteError, type RouteObject } from "react-router";
import { AppLayout } from "@/app/shell/AppLayout";
import { FileDropProvider } from "@/app/shell/FileDropProvider";
import { QebOpenListener } from "@/app/shell/QebOpenListener";
import { ProofreaderPage } from "@/features/proofreader";
import { InterruptedRunsRecovery } from "@/features/runner";
import { EmptyPage } from "./EmptyPage";
import { TranscriptSettingsPage, UserSettingsPage } from "@/features/settings";
import { AccountPage } from "@/features/account";

/** What sits around every route: the package listener and the window file drop around the
 *  element with the class "App". */
function AppRoot({ children }: { children?: ReactNode }) {
  return (
    <>
      <QebOpenListener />
      <InterruptedRunsRecovery />
      <FileDropProvider>
        <div className="App">{children === undefined ? <Outlet /> : children}</div>
      </FileDropProvider>
    </>
  );
}

/** A page that failed to render: the error's text and a way back, never a blank window. */
function PageError() {
  const error = useRouteError();
  const text = error instanceof Error ? error.message : isRouteErrorResponse(error) ? error.statusText : String(error);
  return (
    <section role="alert" className="rounded-lg border border-border bg-card p-6 text-card-foreground">
      <h1 className="text-lg font-semibold">This page could not be shown</h1>
      <p className="mt-2 font-mono text-sm break-words text-muted-foreground">{text}</p>
      <Link to="/transcripts" className="mt-4 inline-block text-sm underline">
        Back to the transcripts
      </Link>
    </section>
  );
}

/** There is no catch-all route: an unknown path (the router's 404) shows nothing inside the
 *  application element, not even the frame. Other failures outside the frame are shown. */
function RootError() {
  const error = useRouteError();
  const notFound = isRouteErrorResponse(error) && error.status === 404;
  return <AppRoot>{notFound ? null : <PageError />}</AppRoot>;
}

/** The route table (history paths, no hash part). Every framed page is a child of one layout
 *  route, so moving between them keeps one frame (and the top bar's timers). */
export const appRoutes: RouteObject[] = [
  {
    element: <AppRoot />,
    errorElement: <RootError />,
    children: [
      { path: "/", element: <Navigate to="/transcripts" replace /> },
      { path: "/settings", element: <Navigate to="/settings/transcripts" replace /> },
      {
        element: <AppLayout />,
        errorElement: (
          <AppLayout>
            <PageError />
          </AppLayout>
        ),
        children: [
          { path: "/transcripts", element: <EmptyPage name="transcripts" /> },
          { path: "/transcripts/:id", element: <ProofreaderPage /> },
          { path: "/audio-player/:id", element: <EmptyPage name="audio-player" /> },
          { path: "/recipes", element: <EmptyPage name="recipes" /> },
          { path: "/settings/transcripts", element: <TranscriptSettingsPage /> },
          { path: "/settings/user", element: <UserSettingsPage /> },
          { path: "/settings/account", element: <AccountPage /> },
          {
            path: "/__test/runner",
            lazy: async () => ({ Component: (await import("@/features/runnerTest")).RunnerTestPage }),
          },
          {
            path: "/__test/proofreader-topbar",
            lazy: () => import("./ProofreaderTopBarTestPage").then((m) => ({ Component: m.ProofreaderTopBarTestPage })),
          },
          // Test-only pages of the playback components, loaded on demand and linked from nowhere.
          { path: "/__test/playback-probe", lazy: async () => ({ Component: (await import("@/features/proofreader")).PlaybackProbePage }) },
          { path: "/__test/playback", lazy: async () => ({ Component: (await import("@/features/proofreader")).PlaybackTestPage }) },
          // Test-only page, linked from nowhere: the transcript editor over a stored transcript.
          { path: "/__test/editor", lazy: async () => ({ Component: (await (await import("@/features/proofreader")).loadEditorTestPage()).EditorTestPage }) },
        ],
      },
    ],
  },
];
