// @ts-check
// Start-up of the window's user interface.

import { changed } from "./changed.js";
import { commit, undo } from "./history.js";
import { initialFile } from "./host.js";
import { hooks } from "./hooks.js";
import { wireKeys } from "./keys.js";
import { wireLinks } from "./links.js";
import { wireFitBar } from "./fitbar.js";
import { wireMenu } from "./menu.js";
import { wireModes } from "./modes.js";
import { wirePageNum } from "./pagenum.js";
import { wirePages } from "./pagesmode.js";
import { wirePassword } from "./password.js";
import { wirePrinting } from "./printing.js";
import { wireSaving } from "./saving.js";
import { startSession } from "./session.js";
import { openPath, wireShell } from "./shell.js";
import { S, readSettings } from "./state.js";
import { wireTidy } from "./tidypop.js";
import { toast } from "./toast.js";
import { wireView } from "./view.js";
import { wireZoom } from "./zoom.js";

// 1. The engine starts loading MuPDF on its worker; requests made before it is
//    ready wait for it.
startSession().then(
  () => {
    document.body.dataset.engine = "ready";
  },
  (e) => {
    document.body.dataset.engine = "failed";
    toast(e instanceof Error ? e.message : String(e), 8000);
  },
);

// 2. The state record, with the stored settings.
readSettings();

// 3. Controls, observers and listeners.
wireShell();
wirePassword();
wireMenu();
wireKeys();
wireView();
wireZoom();
wirePageNum();
wireLinks();
wireModes();
wirePages();
wireTidy();
wireSaving();
wirePrinting();
wireFitBar();

// 4. The stored settings of the other features.
hooks.showSettings();

// 5. A file named on the command line opens like any other, without waiting
//    for the engine: the open request waits for it.
initialFile().then(
  (path) => {
    if (path) openPath(path, true);
  },
  (e) => console.error("initial_file:", e),
);

// For tests and debugging: the state, and the refresh that every change of
// the document or the page order runs.
Object.defineProperty(window, "quiltern", { value: Object.freeze({ S, changed, commit, undo }) });
