import { describe, expect, it, vi } from "vitest";
import { appSchemeConverter, createFileUrlResolver, isAbsolutePath, LOCAL_FILE_SERVER_URL, type FileUrlDeps } from "./fileUrls";

function setup(overrides: Partial<FileUrlDeps> & { readable?: string[] } = {}) {
  const readable = new Set(overrides.readable ?? []);
  const readFile = vi.fn(async (path: string) => {
    if (!readable.has(path)) throw new Error(`forbidden path: ${path}`);
    return new Uint8Array([1, 2, 3]);
  });
  const blobs: Blob[] = [];
  const log = { info: vi.fn(), warn: vi.fn() };
  const resolver = createFileUrlResolver({
    fileServerToken: "",
    appScheme: "qeb",
    readFile,
    createObjectUrl: (blob) => {
      blobs.push(blob);
      return `blob:qeb://localhost/${blobs.length}`;
    },
    log,
    ...overrides,
  });
  return { ...resolver, readFile, blobs, log };
}

describe("filePathToUrl", () => {
  it.each([
    ["  https://host/a.mp3 ", "https://host/a.mp3"],
    ["HTTP://host/a.mp3", "HTTP://host/a.mp3"],
    ["blob:qeb://localhost/abc", "blob:qeb://localhost/abc"],
    ["file:///data/x.mp3", "http://127.0.0.1:17620/files?path=%2Fdata%2Fx.mp3"],
    ["/data/x.mp3", "http://127.0.0.1:17620/files?path=%2Fdata%2Fx.mp3"],
    ["/data/a b+c#?.mp3", "http://127.0.0.1:17620/files?path=%2Fdata%2Fa%20b%2Bc%23%3F.mp3"],
    ["C:\\audio\\x.mp3", "http://127.0.0.1:17620/files?path=C%3A%5Caudio%5Cx.mp3"],
    ["asset://localhost/%2Fdata%2Fx.mp3", "http://127.0.0.1:17620/files?path=%2Fdata%2Fx.mp3"],
    ["x.mp3", "file://x.mp3"],
    ["qeb://localhost/proofreader-sample.mp3", "qeb://localhost/proofreader-sample.mp3"],
  ])("%j → %j when the shell cannot read it", async (input, expected) => {
    const { filePathToUrl } = setup({ convertFileSrc: appSchemeConverter("qeb") });
    await expect(filePathToUrl(input)).resolves.toBe(expected);
  });

  it.each([
    ["file:///data/x.wav", "/data/x.wav", "audio/wav"],
    ["/data/x.mp3", "/data/x.mp3", "audio/mpeg"],
    ["/data/X.M4A", "/data/X.M4A", "audio/mp4"],
    ["/data/x.trm", "/data/x.trm", "audio/aac"],
    ["/data/x.flac", "/data/x.flac", "audio/*"],
    ["asset://localhost/%2Fdata%2Fx.mp3", "/data/x.mp3", "audio/mpeg"],
  ])("%j is read as %j into an object URL typed %j", async (input, path, type) => {
    const s = setup({ readable: [path] });
    const url = await s.filePathToUrl(input);
    expect(url).toBe("blob:qeb://localhost/1");
    expect(s.readFile).toHaveBeenCalledWith(path);
    expect(s.blobs[0]!.type).toBe(type);
    expect(s.log.info).toHaveBeenCalledWith(`[qeb:fe] filePathToUrl blob ok path=${path}`);
  });

  it("carries the launch token on the file server address", async () => {
    const { filePathToUrl } = setup({ fileServerToken: "a b&c" });
    await expect(filePathToUrl("/data/x.mp3")).resolves.toBe(
      "http://127.0.0.1:17620/files?path=%2Fdata%2Fx.mp3&token=a%20b%26c",
    );
    expect(LOCAL_FILE_SERVER_URL("/x", "")).toBe("http://127.0.0.1:17620/files?path=%2Fx");
    await expect(setup({ fileServerToken: "t", fileServerOrigin: "http://127.0.0.1:4711" }).filePathToUrl("/x")).resolves.toBe(
      "http://127.0.0.1:4711/files?path=%2Fx&token=t",
    );
  });

  it("falls back to the file server when the shell offers no read at all", async () => {
    const s = setup({ readFile: undefined });
    await expect(s.filePathToUrl("/data/x.mp3")).resolves.toBe("http://127.0.0.1:17620/files?path=%2Fdata%2Fx.mp3");
    expect(s.log.info).toHaveBeenCalledWith("[qeb:fe] filePathToUrl http fallback path=/data/x.mp3");
  });

  it("logs one warning for a relative name it cannot convert, and none for a file:// one", async () => {
    const s = setup();
    await expect(s.filePathToUrl("x.mp3")).resolves.toBe("file://x.mp3");
    await expect(s.filePathToUrl("file://rel/x.mp3")).resolves.toBe("file://rel/x.mp3");
    expect(s.log.warn).toHaveBeenCalledTimes(1);
    expect(s.log.warn).toHaveBeenCalledWith("[qeb:fe] filePathToUrl raw file:// path=x.mp3");
  });

  it("uses the shell's conversion for relative names", async () => {
    const s = setup({ convertFileSrc: (i) => `conv:${i}` });
    await expect(s.filePathToUrl("x.mp3")).resolves.toBe("conv:x.mp3");
    expect(s.log.info).toHaveBeenCalledWith("[qeb:fe] filePathToUrl convertFileSrc path=x.mp3");
  });

  it("rejects only a malformed escape in an asset or app address", async () => {
    const s = setup();
    await expect(s.filePathToUrl("asset://localhost/%E0%A4%A")).rejects.toThrow(URIError);
    await expect(s.filePathToUrl("qeb://localhost/%zz")).rejects.toThrow(URIError);
    await expect(s.filePathToUrl("/data/%zz.mp3")).resolves.toContain("%25zz");
  });
});

describe("filePathToBlobUrl", () => {
  it("copies a readable absolute path and rejects an unreadable one", async () => {
    const s = setup({ readable: ["/data/x.wav"] });
    await expect(s.filePathToBlobUrl("file:///data/x.wav")).resolves.toBe("blob:qeb://localhost/1");
    expect(s.blobs[0]!.type).toBe("audio/wav");
    expect(s.log.info).toHaveBeenCalledWith("[qeb:fe] filePathToBlobUrl ok path=/data/x.wav");
    await expect(s.filePathToBlobUrl("/data/x.mp3")).rejects.toThrow("forbidden path: /data/x.mp3");
  });

  it("returns a relative input converted, or unchanged without a conversion", async () => {
    await expect(setup({ convertFileSrc: (i) => `conv:${i}` }).filePathToBlobUrl("x.mp3")).resolves.toBe("conv:x.mp3");
    await expect(setup().filePathToBlobUrl("x.mp3")).resolves.toBe("x.mp3");
  });
});

describe("absolute paths", () => {
  it.each([
    ["/a", true],
    ["C:\\a", true],
    ["c:/a", true],
    ["C:a", false],
    ["a/b", false],
    ["", false],
    ["\\\\server\\share", false],
  ])("%j → %s", (p, abs) => {
    expect(isAbsolutePath(p)).toBe(abs);
  });
});
