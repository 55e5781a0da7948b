// @ts-check
// The one PDF builder of the engine tests, the end-to-end tests, the benchmark's
// document generator and the sample document, all on MuPDF.js loaded from
// ui/mupdf/mupdf.js, the engine's own path (one module instance per process).
// It lives here, under tests/support, and bench/ imports it from here.
//
//   build.mjs           documents from page recipes; bytes; writing files; text operators
//   text-pages.mjs      documents of text pages from one record (pages, size, password, info, outline)
//   outline.mjs         bookmarks in and out; numbered pages
//   read.mjs            reading written files back
//   embedded-fonts.mjs  Type0 fonts with their glyph ids and widths, for the benchmark
//   annots.mjs          a written file's annotations as qpdf reads them
export * from "./build.mjs";
export * from "./text-pages.mjs";
export * from "./outline.mjs";
export * from "./read.mjs";
export * from "./embedded-fonts.mjs";
export * from "./astral.mjs";
export * from "./type3.mjs";
export * from "./annots.mjs";
