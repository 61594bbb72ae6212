// Adapter steps that exist only for builder recipes: they join palette steps whose types differ
// (a list of files to one file, a channel split to one playable file, several word lists to one).

import {
  createStepOutput,
  type AudioLocation,
  type ChannelSplitOutput,
  type PipelineStep,
  type StepInput,
  type StepOutput,
  type WordJson,
} from "@qeb/pipeline";

const ADAPTER_UI = { label: "Adapter", colorClass: "bg-gray-600" };

/** The last component of a path, either separator; empty when the path ends in one. */
export function lastPathComponent(path: string): string {
  return path.split(/[\\/]/).pop() ?? "";
}

export class TakeFirstFileAdapter implements PipelineStep<AudioLocation[], AudioLocation> {
  id = "array-to-first";
  name = "Take first file";
  inputType = "AudioLocationArray";
  outputType = "AudioLocation";
  ui = { ...ADAPTER_UI };
  dependsOn?: string[];

  async run(input: StepInput<AudioLocation[]>): Promise<StepOutput<AudioLocation>> {
    const files = Array.isArray(input.data) ? input.data : [];
    const common = { stepId: this.id, executionId: input.executionId, processingTime: 0 };
    if (files.length === 0) {
      return createStepOutput(undefined as unknown as AudioLocation, { ...common, error: "No audio files in array" });
    }
    return createStepOutput(files[0]!, common);
  }
}

export class ChannelSplitToAudioAdapter implements PipelineStep<ChannelSplitOutput, AudioLocation> {
  id: string;
  name: string;
  inputType = "ChannelSplitOutput";
  outputType = "AudioLocation";
  ui = { ...ADAPTER_UI };
  dependsOn?: string[];
  /** 0-based channel; absent for the combined mix. */
  readonly channelIndex?: number;

  constructor(channelIndex?: number) {
    this.channelIndex = channelIndex;
    this.id = channelIndex === undefined ? "channel-split-to-audio" : `channel-split-to-channel-${channelIndex}`;
    this.name = channelIndex === undefined ? "Use combined mix (adapter)" : `Use channel ${channelIndex + 1} (adapter)`;
  }

  async run(input: StepInput<ChannelSplitOutput>): Promise<StepOutput<AudioLocation>> {
    const split = input.data;
    const mix = typeof split?.allMixPath === "string" ? split.allMixPath : "";
    const channelPaths = Array.isArray(split?.channelPaths) ? split.channelPaths : [];
    const index = this.channelIndex;
    // A missing channel, or an empty path (what a chunk manifest gives for a silent channel),
    // falls back to the mix rather than handing on no file.
    const channelPath = index === undefined ? undefined : channelPaths[index];
    const filePath = typeof channelPath === "string" && channelPath !== "" ? channelPath : mix;
    const fallback = index === undefined ? "mixed.mp3" : `channel-${index + 1}.mp3`;
    const metadata: Record<string, unknown> = { channels: channelPaths, probe: split?.probe };
    if (index !== undefined) metadata.channelIndex = index;
    const out: AudioLocation = {
      filePath,
      fileName: lastPathComponent(filePath) || fallback,
      fileSize: 0,
      format: "mp3",
      createdAt: new Date(),
      metadata,
    };
    return createStepOutput(out, { stepId: this.id, executionId: input.executionId, processingTime: 0 });
  }
}

export class MergeWordJsonArraysAdapter implements PipelineStep<WordJson[][], WordJson[]> {
  id = "merge-word-json-arrays";
  name = "Merge Word JSON Arrays";
  inputType = "WordJsonArrayArray";
  outputType = "WordJsonArray";
  ui = { label: "Merge Words", colorClass: "bg-blue-700" };
  dependsOn?: string[];

  async run(input: StepInput<WordJson[][]>): Promise<StepOutput<WordJson[]>> {
    const lists = Array.isArray(input.data) ? input.data : [];
    const words = lists.flatMap((list) => (Array.isArray(list) ? list : []));
    // Array sort is stable: words equal in start and end keep their parents' order.
    words.sort((a, b) => a.start - b.start || a.end - b.end);
    return createStepOutput(words, {
      stepId: this.id,
      executionId: input.executionId,
      processingTime: 0,
      metadata: { sourceCount: lists.length, wordCount: words.length },
    });
  }
}
