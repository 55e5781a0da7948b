#include "print.h"

#include <gtk/gtkunixprint.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <span>
#include <utility>

#include "context.h"
#include "fd.h"

namespace quiltern {

namespace {

// The print system reads the job from a file: a private copy of the bytes (mode 0600) in the
// temporary folder, unlinked by its owner on every path.
class PrintFile {
 public:
  explicit PrintFile(std::string path) : path_(std::move(path)) {}
  PrintFile(PrintFile&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  PrintFile(const PrintFile&) = delete;
  PrintFile& operator=(const PrintFile&) = delete;
  PrintFile& operator=(PrintFile&&) = delete;
  ~PrintFile() { unlink(); }
  const std::string& path() const { return path_; }
  void unlink() {
    if (!path_.empty()) ::unlink(std::exchange(path_, {}).c_str());
  }

 private:
  std::string path_;
};

int write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return 0;
}

Result<PrintFile> write_print_file(std::span<const std::uint8_t> pdf) {
  std::string pattern = std::string(kPrintFilePrefix) + "XXXXXX.pdf";
  char* name = nullptr;
  ErrorSlot err;
  // Created exclusively with mode 0600 in g_get_tmp_dir().
  Fd fd(g_file_open_tmp(pattern.c_str(), &name, err.out()));
  GChars owned_name(name);
  if (fd.get() < 0) return Failure{err.message()};
  PrintFile file(owned_name.get());
  if (const int e = write_all(fd.get(), pdf)) return Failure{system_text(e)};
  if (const int e = fd.close()) return Failure{system_text(e)};
  return file;
}

// One print from the request to its answer. It answers exactly once: whatever drops it early (a
// dialog destroyed with its window, a job the print system lets go) still gets an answer out.
struct PrintRun {
  PrintFile file;
  std::string title;
  PrintDone done;
  ~PrintRun();
};

void finish(PrintRun& run, PrintOutcome outcome) {
  if (run.done) std::exchange(run.done, {})(std::move(outcome));
}

PrintRun::~PrintRun() {
  finish(*this, Failure{"the print was abandoned before it reached the printer"});
}

// Checks the bytes and writes the job's file; on failure answers and gives nothing back.
std::unique_ptr<PrintRun> start_run(PrintDocument doc, PrintDone done) {
  if (auto failure = unprintable(doc)) {
    done(std::move(*failure));
    return nullptr;
  }
  auto file = write_print_file(doc.pdf);
  if (auto* failure = std::get_if<Failure>(&file)) {
    done(std::move(*failure));
    return nullptr;
  }
  std::string title = doc.title.empty() ? std::string(kProductName) : std::move(doc.title);
  return std::make_unique<PrintRun>(std::move(std::get<PrintFile>(file)), std::move(title),
                                    std::move(done));
}

void on_job_sent(GtkPrintJob*, gpointer data, const GError* error) {
  auto& run = *static_cast<PrintRun*>(data);
  if (error)
    finish(run, Failure{error->message});
  else
    finish(run, true);
}

// Hands the file to the print system through a job on `printer`.
void send_job(std::unique_ptr<PrintRun> run, GtkPrinter* printer, GtkPrintSettings* settings,
              GtkPageSetup* page_setup) {
  if (!gtk_printer_accepts_pdf(printer)) {
    return finish(*run, Failure{std::string("The printer “") + gtk_printer_get_name(printer) +
                                "” does not accept PDF"});
  }
  auto job = take(gtk_print_job_new(run->title.c_str(), printer, settings, page_setup));
  ErrorSlot err;
  if (!gtk_print_job_set_source_file(job.get(), run->file.path().c_str(), err.out()))
    return finish(*run, Failure{err.message()});
  // The job reads from the file it has just opened; without its name nothing is left behind,
  // however the job or the program ends.
  run->file.unlink();
  // The print system keeps the job alive until it calls back; the run goes with the callback.
  gtk_print_job_send(job.get(), on_job_sent, run.release(), [](gpointer data) {
    std::unique_ptr<PrintRun>(static_cast<PrintRun*>(data));
  });
}

// --- with the dialog -----------------------------------------------------------------------------

struct DialogRun {
  std::unique_ptr<PrintRun> run;
  PrintChoices* choices;
};

void on_dialog_response(GtkDialog* dialog, gint response, gpointer data) {
  auto& state = *static_cast<DialogRun*>(data);
  std::unique_ptr<PrintRun> run = std::move(state.run);
  if (!run) return;
  auto* print_dialog = GTK_PRINT_UNIX_DIALOG(dialog);
  if (response != GTK_RESPONSE_OK) {
    gtk_widget_destroy(GTK_WIDGET(dialog));
    return finish(*run, false);
  }
  auto printer = retain(gtk_print_unix_dialog_get_selected_printer(print_dialog));
  auto settings = take(gtk_print_unix_dialog_get_settings(print_dialog));
  auto page_setup = retain(gtk_print_unix_dialog_get_page_setup(print_dialog));
  state.choices->settings = take(gtk_print_settings_copy(settings.get()));
  state.choices->page_setup = take(gtk_page_setup_copy(page_setup.get()));
  gtk_widget_destroy(GTK_WIDGET(dialog));
  if (!printer) return finish(*run, Failure{"no printer was chosen"});
  send_job(std::move(run), printer.get(), settings.get(), page_setup.get());
}

// --- without it ----------------------------------------------------------------------------------

struct PrinterLookup {
  std::unique_ptr<PrintRun> run;
  std::string name;
  std::optional<std::string> output_path;
  GObj<GtkPrinter> found;
};

gboolean on_printer_listed(GtkPrinter* printer, gpointer data) {
  auto& lookup = *static_cast<PrinterLookup*>(data);
  if (lookup.name != gtk_printer_get_name(printer)) return FALSE;
  lookup.found = retain(printer);
  return TRUE;  // stop listing
}

gboolean send_to_found_printer(gpointer data) {
  std::unique_ptr<PrinterLookup> lookup(static_cast<PrinterLookup*>(data));
  if (!lookup->found) {
    finish(*lookup->run, Failure{"there is no printer named “" + lookup->name + "”"});
    return G_SOURCE_REMOVE;
  }
  auto settings = take(gtk_print_settings_new());
  gtk_print_settings_set_printer(settings.get(), lookup->name.c_str());
  if (lookup->output_path) {
    GChars uri(g_filename_to_uri(absolute_path(*lookup->output_path).c_str(), nullptr, nullptr));
    if (!uri) {
      finish(*lookup->run, Failure{"the output path is not a file name: " + *lookup->output_path});
      return G_SOURCE_REMOVE;
    }
    gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_URI, uri.get());
    gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  }
  auto page_setup = take(gtk_page_setup_new());
  send_job(std::move(lookup->run), lookup->found.get(), settings.get(), page_setup.get());
  return G_SOURCE_REMOVE;
}

// Listing is over (printer found or every backend done); the job starts from the main loop
// rather than from inside GTK's listing code.
void on_listing_done(gpointer data) { g_idle_add(send_to_found_printer, data); }

}  // namespace

std::optional<Failure> unprintable(const PrintDocument& doc) {
  static constexpr std::string_view kHeader = "%PDF-";
  if (doc.pdf.size() >= kHeader.size() &&
      std::equal(kHeader.begin(), kHeader.end(), doc.pdf.begin()))
    return std::nullopt;
  return Failure{"the print data is not a PDF"};
}

GtkWidget* print_with_dialog(GtkWindow* parent, PrintDocument doc, PrintChoices& choices,
                             PrintDone done) {
  auto run = start_run(std::move(doc), std::move(done));
  if (!run) return nullptr;
  GtkWidget* dialog = gtk_print_unix_dialog_new("Print", parent);
  auto* print_dialog = GTK_PRINT_UNIX_DIALOG(dialog);
  // The document is finished PDF: the dialog lists only printers that take PDF, and offers
  // what the print system itself does with it (copies, pages per sheet, two-sided, ...).
  gtk_print_unix_dialog_set_manual_capabilities(print_dialog, GTK_PRINT_CAPABILITY_GENERATE_PDF);
  gtk_print_unix_dialog_set_embed_page_setup(print_dialog, TRUE);
  if (choices.settings) gtk_print_unix_dialog_set_settings(print_dialog, choices.settings.get());
  if (choices.page_setup)
    gtk_print_unix_dialog_set_page_setup(print_dialog, choices.page_setup.get());
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  // The run lives as long as the dialog's handler: a dialog destroyed without an answer (its
  // window closed) still removes the file and answers.
  auto state = std::make_unique<DialogRun>(DialogRun{std::move(run), &choices});
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(on_dialog_response), state.release(),
      [](gpointer data, GClosure*) { std::unique_ptr<DialogRun>(static_cast<DialogRun*>(data)); },
      GConnectFlags(0));
  gtk_widget_show(dialog);
  return dialog;
}

void print_to_printer(PrintDocument doc, const std::string& printer,
                      const std::optional<std::string>& output_path, PrintDone done) {
  auto run = start_run(std::move(doc), std::move(done));
  if (!run) return;
  auto lookup =
      std::make_unique<PrinterLookup>(PrinterLookup{std::move(run), printer, output_path, nullptr});
  gtk_enumerate_printers(on_printer_listed, lookup.release(), on_listing_done, FALSE);
}

}  // namespace quiltern
