// @ts-check
// The first module of the page, run before the rest of the window's modules
// have loaded: the document engine starts loading MuPDF on its worker at once,
// since that is the longest step before a document can show. Requests made
// before it is ready wait for it.

import { startSession } from "./document/session.js";
import { toast } from "./toast.js";

startSession().then(
  () => {
    document.body.dataset.engine = "ready";
    performance.mark("quiltern:engine-ready");
  },
  (e) => {
    document.body.dataset.engine = "failed";
    toast(e instanceof Error ? e.message : String(e), 8000);
  },
);
