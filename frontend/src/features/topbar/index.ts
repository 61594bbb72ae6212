// The frame's top bar and its status chips.
export { TopBar } from "./TopBar";
export { AnimatedValueChip } from "./AnimatedValueChip";
