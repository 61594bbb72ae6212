// Settings of the AI-service models the pipeline calls.

/**
 * Pinned version of the speech-recognition model. Placeholder until the
 * product owner supplies the real one; the name must keep containing
 * "whisperx", which the pricing keys on.
 */
export const WHISPERX_MODEL_VERSION =
  "placeholder/whisperx:0000000000000000000000000000000000000000000000000000000000000000";

/** The model name part of the version ("owner/name"). */
export const WHISPERX_MODEL_NAME = WHISPERX_MODEL_VERSION.split(":")[0];
