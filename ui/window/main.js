// @ts-check
// Start-up of the window's user interface: the engine, the state record, the
// shell's own controls, then each feature, which registers what it adds.

import { changed } from "./document/changed.js";
import { commit, undo } from "./document/history.js";
import { STOPPED_TEXT, openPath, wireShell } from "./document/lifecycle.js";
import { wirePassword } from "./document/password.js";
import { killEngineWorker } from "./document/session.js";
import { S, readSettings } from "./document/state.js";
import { wireComment } from "./comment/mode.js";
import { wireEdit } from "./edit/mode.js";
import { initialFile, restarted } from "./host.js";
import { baseName } from "./paths.js";
import { wirePages } from "./pages/mode.js";
import { wireRedact } from "./redact/mode.js";
import { wirePrinting } from "./saving/print.js";
import { wireSaving } from "./saving/save.js";
import { wireShare } from "./share/dialog.js";
import { wireTidy } from "./saving/tidy.js";
import { wireSign } from "./sign/mode.js";
import { toast } from "./toast.js";
import { wireFitBar } from "./toolbar/fitbar.js";
import { wireKeys } from "./toolbar/keys.js";
import { wireMenu } from "./toolbar/menu.js";
import { wirePopups } from "./toolbar/popups.js";
import { wireLinks } from "./view/links.js";
import { wirePageNum } from "./view/pagenum.js";
import { wireView } from "./view/view.js";
import { wireZoom } from "./view/zoom.js";
import { wireScrollKeys } from "./view/scrollkeys.js";

// 1. The engine started loading MuPDF in boot.js, the page's first module.

// 2. The state record, with the stored settings.
readSettings();

// 3. The shell: the document's life, the keyboard, the menu and the page view.
wireShell();
wirePassword();
wirePopups();
wireMenu();
wireKeys();
wireView();
wireZoom();
wirePageNum();
wireLinks();
wireFitBar();

// 4. The features, in the order of the toolbar's modes.
wirePages();
wireEdit();
wireRedact();
wireSign();
wireComment();
wireTidy();
wireSaving();
wirePrinting();
wireShare();
// Last, so that every feature's own use of the arrows and page keys comes first.
wireScrollKeys();

// 5. A file named on the command line opens like any other, without waiting
//    for the engine: the open request waits for it. After the web view's
//    process died, the host loaded the page anew: the file it showed opens
//    again instead, as last saved.
restarted()
  .catch((e) => {
    console.error("restarted:", e);
    return null;
  })
  .then(async (restart) => {
    if (!restart) {
      const path = await initialFile();
      if (path) await openPath(path, true);
      return;
    }
    const lost = restart.dirty ? " Unsaved changes were lost." : "";
    const reopened = restart.path ? ` ${baseName(restart.path)} was opened again as last saved.` : "";
    toast(`${STOPPED_TEXT}${restart.reason}.${reopened}${lost}`, 10000);
    if (restart.path) await openPath(restart.path, true);
  })
  .catch((e) => console.error("initial_file:", e));

// For tests and debugging: the state, and the refresh that every change of
// the document or the page order runs. Only a run driven by WebDriver gets the
// means to end the engine's worker.
const testOnly = navigator.webdriver ? { killEngineWorker } : {};
Object.defineProperty(window, "quiltern", {
  value: Object.freeze({ S, changed, commit, undo, ...testOnly }),
});
