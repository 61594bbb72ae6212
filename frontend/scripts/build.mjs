// Builds the page twice: the product ("dist", embedded and served in every run) and the
// automation page ("dist-automation": the same page plus the pages end-to-end runs drive, served
// only under --automation). Takes vite's --logLevel.
import { build } from "vite";

const at = process.argv.indexOf("--logLevel");
const logLevel = at > 0 ? process.argv[at + 1] : undefined;
for (const mode of ["production", "automation"]) await build({ mode, logLevel });
