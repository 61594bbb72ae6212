import { Navigate, Route, Routes } from "react-router";
import { AppLayout } from "./AppLayout";
import { EmptyPage } from "./pages/EmptyPage";

/** The route table. There is no catch-all: an unknown path renders nothing, not even the frame. */
export function AppRoutes() {
  return (
    <Routes>
      <Route path="/" element={<Navigate to="/transcripts" replace />} />
      <Route path="/settings" element={<Navigate to="/settings/transcripts" replace />} />
      <Route element={<AppLayout />}>
        <Route path="/transcripts" element={<EmptyPage name="transcripts" />} />
        <Route path="/transcripts/:id" element={<EmptyPage name="proofreader" />} />
        <Route path="/audio-player/:id" element={<EmptyPage name="audio-player" />} />
        <Route path="/recipes" element={<EmptyPage name="recipes" />} />
        <Route path="/settings/transcripts" element={<EmptyPage name="settings-transcripts" />} />
        <Route path="/settings/user" element={<EmptyPage name="settings-user" />} />
        <Route path="/settings/account" element={<EmptyPage name="settings-account" />} />
      </Route>
    </Routes>
  );
}
