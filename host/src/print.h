// Printing a finished PDF: the system's print dialog (GTK) chooses the printer and its settings,
// and the PDF itself goes to the print system as the job's file, so text stays text and every
// page keeps its size. Nothing here knows the window's web view, so it can be tested alone.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands.h"
#include "gobj.h"

namespace quiltern {

// One document to print: the PDF's bytes and the job's title (the document's name).
struct PrintDocument {
  std::vector<std::uint8_t> pdf;
  std::string title;
};

// true: the print system has taken the job; false: the user cancelled; or why it failed.
using PrintOutcome = Result<bool>;
using PrintDone = std::function<void(PrintOutcome)>;

// What the user chose in the last print dialog, offered again by the next one in this run.
struct PrintChoices {
  GObj<GtkPrintSettings> settings;
  GObj<GtkPageSetup> page_setup;
};

// The job's file is a private copy in the temporary folder, named like this; it is gone once the
// job has it open, or when the print ends without a job.
inline constexpr std::string_view kPrintFilePrefix = "quiltern-print-";

// Why these bytes can't be printed (they are not a PDF), or nullopt; checked before any dialog.
std::optional<Failure> unprintable(const PrintDocument& doc);

// Shows the print dialog, modal to `parent`, offering only printers that take PDF. `done` is
// called once: when the print system has taken the job, when the dialog is cancelled, or with
// the failure. Answers the dialog (GTK owns it), or nullptr when the print failed before it.
GtkWidget* print_with_dialog(GtkWindow* parent, PrintDocument doc, PrintChoices& choices,
                             PrintDone done);

// The same print without a dialog: to the printer named `printer`; a file printer writes to
// `output_path` (taken against the current folder when relative).
void print_to_printer(PrintDocument doc, const std::string& printer,
                      const std::optional<std::string>& output_path, PrintDone done);

}  // namespace quiltern
