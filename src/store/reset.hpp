#pragma once
// Deleting all local data: the database files and the credentials that lived with them.

namespace qeb::store {

class SecretStore;

// Deletes "qeb.db", "qeb.db-wal" and "qeb.db-shm" in the project root's "prisma" folder (each
// when present, in that order), removes the two token entries and the cloud key from `secrets`
// (a store that cannot be reached does not stop the reset), then creates a new database with
// user_settings, simple_transcripts, waveform_peaks and audio_chunks. settings and
// saved_recipes come back at their first use. Failures throw qeb::Error:
//   the working directory's os error text alone, "Could not find project root",
//   "Failed to delete {path}: {os error}", or the store's error text.
void clear_local_database(SecretStore& secrets);

}  // namespace qeb::store
