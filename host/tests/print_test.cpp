// Printing through the real GTK print system on a private X display: the job goes to GTK's
// "Print to File" printer, whose output file is what a printer would have received. A 3-page PDF
// with mixed page sizes must arrive whole, and the job's temporary file must never outlive it.
#include "print.h"

#include <cairo-pdf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace quiltern::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFilePrinter = "Print to File";

// The folder that g_get_tmp_dir() answers in this process (set in main before GLib reads it).
fs::path& temp_folder() {
  static fs::path folder;
  return folder;
}

std::vector<fs::path> print_files_left() {
  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(temp_folder()))
    if (entry.path().filename().string().starts_with(kPrintFilePrefix))
      left.push_back(entry.path());
  return left;
}

std::vector<std::uint8_t> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

struct PageSize {
  double w, h;
  bool operator==(const PageSize&) const = default;
};

// A small PDF drawn with cairo: one line of real text per page, each page its own size.
std::vector<std::uint8_t> make_pdf(const std::vector<PageSize>& pages) {
  std::vector<std::uint8_t> out;
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(
      [](void* closure, const unsigned char* data, unsigned int length) {
        auto* bytes = static_cast<std::vector<std::uint8_t>*>(closure);
        bytes->insert(bytes->end(), data, data + length);
        return CAIRO_STATUS_SUCCESS;
      },
      &out, pages.front().w, pages.front().h);
  cairo_t* cr = cairo_create(surface);
  for (std::size_t n = 0; n < pages.size(); ++n) {
    cairo_pdf_surface_set_size(surface, pages[n].w, pages[n].h);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 18);
    cairo_move_to(cr, 36, 72);
    cairo_show_text(cr, ("Page " + std::to_string(n + 1)).c_str());
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  cairo_surface_destroy(surface);
  return out;
}

const std::vector<PageSize> kMixedPages = {{595, 842}, {842, 595}, {300, 200}};

// What pdfinfo reads from the file: the page count and each page's size in points.
struct PdfFacts {
  int pages = 0;
  std::vector<PageSize> sizes;
};
PdfFacts pdf_facts(const fs::path& path) {
  gchar* out = nullptr;
  gint status = 0;
  const gchar* argv[] = {"pdfinfo", "-f", "1", "-l", "3", path.c_str(), nullptr};
  PdfFacts facts;
  if (!g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr,
                    nullptr, &out, nullptr, &status, nullptr))
    return facts;
  std::string text = out ? out : "";
  g_free(out);
  std::smatch m;
  if (std::regex_search(text, m, std::regex(R"(Pages:\s+(\d+))"))) facts.pages = std::stoi(m[1]);
  std::regex size(R"(Page\s+\d+ size:\s+([\d.]+) x ([\d.]+) pts)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), size); it != std::sregex_iterator();
       ++it)
    facts.sizes.push_back({std::stod((*it)[1]), std::stod((*it)[2])});
  return facts;
}

// Runs the main loop until `done` holds; fails the test if it never does (a hang, not a speed
// limit: the bound is far above any real run).
bool spin_until(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Wakes the loop now and then so the condition is looked at even when nothing happens.
  guint tick = g_timeout_add(
      20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  while (!done() && std::chrono::steady_clock::now() < deadline)
    g_main_context_iteration(nullptr, TRUE);
  g_source_remove(tick);
  return done();
}

// What a print answered, once it has.
struct Answer {
  std::optional<PrintOutcome> outcome;
  int calls = 0;
  PrintDone done() {
    return [this](PrintOutcome o) {
      ++calls;
      outcome = std::move(o);
    };
  }
  bool printed() const {
    return outcome && std::holds_alternative<bool>(*outcome) && std::get<bool>(*outcome);
  }
  bool cancelled() const {
    return outcome && std::holds_alternative<bool>(*outcome) && !std::get<bool>(*outcome);
  }
  std::string failure() const {
    return outcome && std::holds_alternative<Failure>(*outcome) ? std::get<Failure>(*outcome).text
                                                                : "";
  }
};

class Print : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (temp_folder() / "out-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
    out_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(out_, ignored);
    // Any print file a test left would make the next test's check meaningless.
    for (const auto& left : print_files_left()) fs::remove(left, ignored);
  }
  const fs::path& out() const { return out_; }

 private:
  fs::path out_;
};

TEST_F(Print, ToFilePrinterWritesEveryPageWithItsSize) {
  const auto pdf = make_pdf(kMixedPages);
  const fs::path target = out() / "printed.pdf";
  Answer answer;
  print_to_printer({pdf, "mixed.pdf"}, kFilePrinter, target.string(), answer.done());
  ASSERT_TRUE(spin_until([&] { return answer.outcome.has_value(); }));
  EXPECT_TRUE(answer.printed()) << answer.failure();
  EXPECT_EQ(answer.calls, 1);
  // The printer gets the PDF itself: same bytes, so the text is still text.
  EXPECT_EQ(read_bytes(target), pdf);
  const PdfFacts facts = pdf_facts(target);
  EXPECT_EQ(facts.pages, 3);
  EXPECT_EQ(facts.sizes, kMixedPages);
  EXPECT_TRUE(print_files_left().empty());
}

TEST_F(Print, FailuresAnswerTheirTextAndLeaveNothingBehind) {
  const auto pdf = make_pdf(kMixedPages);
  struct Case {
    std::string name;
    std::vector<std::uint8_t> bytes;
    std::string printer;
    fs::path output;
    std::string failure;  // a regular expression
  };
  const std::vector<Case> cases = {
      {"empty body", {}, kFilePrinter, out() / "a.pdf", "the print data is not a PDF"},
      {"not a PDF",
       {'h', 'e', 'l', 'l', 'o'},
       kFilePrinter,
       out() / "b.pdf",
       "the print data is not a PDF"},
      {"unknown printer", pdf, "No Such Printer", out() / "c.pdf",
       "there is no printer named “No Such Printer”"},
      {"output folder missing", pdf, kFilePrinter, out() / "missing" / "d.pdf",
       ".*No such file or directory.*"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Answer answer;
    print_to_printer({c.bytes, "x.pdf"}, c.printer, c.output.string(), answer.done());
    ASSERT_TRUE(spin_until([&] { return answer.outcome.has_value(); }));
    EXPECT_TRUE(std::regex_match(answer.failure(), std::regex(c.failure))) << answer.failure();
    EXPECT_EQ(answer.calls, 1);
    EXPECT_FALSE(fs::exists(c.output));
    EXPECT_TRUE(print_files_left().empty());
  }
}

// The dialog as the user answers it: its printer list is the real one, and the response is the
// one its Print or Cancel button gives.
class PrintDialog : public Print {
 protected:
  void SetUp() override {
    Print::SetUp();
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_show(window_);
  }
  void TearDown() override {
    if (window_) gtk_widget_destroy(window_);
    Print::TearDown();
  }
  // Choices that select the file printer writing to `target`, as an earlier print would leave them.
  PrintChoices file_printer_choices(const fs::path& target) {
    PrintChoices choices;
    choices.settings = take(gtk_print_settings_new());
    gtk_print_settings_set_printer(choices.settings.get(), kFilePrinter);
    GChars dir(g_filename_to_uri(target.parent_path().c_str(), nullptr, nullptr));
    gtk_print_settings_set(choices.settings.get(), GTK_PRINT_SETTINGS_OUTPUT_DIR, dir.get());
    gtk_print_settings_set(choices.settings.get(), GTK_PRINT_SETTINGS_OUTPUT_BASENAME,
                           target.stem().c_str());
    gtk_print_settings_set(choices.settings.get(), GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    GChars uri(g_filename_to_uri(target.c_str(), nullptr, nullptr));
    gtk_print_settings_set(choices.settings.get(), GTK_PRINT_SETTINGS_OUTPUT_URI, uri.get());
    return choices;
  }
  // Waits until the dialog has listed and selected the printer it was given.
  static bool printer_selected(GtkWidget* dialog, const char* name) {
    return spin_until([&] {
      GtkPrinter* p = gtk_print_unix_dialog_get_selected_printer(GTK_PRINT_UNIX_DIALOG(dialog));
      return p && std::strcmp(gtk_printer_get_name(p), name) == 0;
    });
  }
  GtkWidget* window_ = nullptr;
};

TEST_F(PrintDialog, PrintSendsThePdfToTheChosenPrinterAndRemembersIt) {
  const auto pdf = make_pdf(kMixedPages);
  const fs::path target = out() / "from-dialog.pdf";
  PrintChoices choices = file_printer_choices(target);
  Answer answer;
  GtkWidget* dialog =
      print_with_dialog(GTK_WINDOW(window_), {pdf, "mixed.pdf"}, choices, answer.done());
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(dialog)));
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), GTK_WINDOW(window_));
  // While the dialog is open, the job's file waits for it, readable by this user only.
  const auto waiting = print_files_left();
  ASSERT_EQ(waiting.size(), 1u);
  EXPECT_EQ(fs::status(waiting[0]).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(read_bytes(waiting[0]), pdf);
  ASSERT_TRUE(printer_selected(dialog, kFilePrinter));
  EXPECT_FALSE(answer.outcome.has_value()) << "no answer before the dialog closes";

  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  ASSERT_TRUE(spin_until([&] { return answer.outcome.has_value(); }));
  EXPECT_TRUE(answer.printed()) << answer.failure();
  EXPECT_EQ(read_bytes(target), pdf);
  EXPECT_EQ(pdf_facts(target).sizes, kMixedPages);
  EXPECT_TRUE(print_files_left().empty());
  // The next dialog of the run starts from this one's printer.
  ASSERT_TRUE(choices.settings);
  EXPECT_STREQ(gtk_print_settings_get_printer(choices.settings.get()), kFilePrinter);
}

TEST_F(PrintDialog, CancelOrAWindowClosedUnderItPrintsNothingAndRemovesTheFile) {
  const auto pdf = make_pdf(kMixedPages);
  struct Case {
    std::string name;
    std::function<void(GtkWidget* dialog)> end;
    bool cancelled;  // else answered as a failure
  };
  const std::vector<Case> cases = {
      {"Cancel", [](GtkWidget* d) { gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_CANCEL); },
       true},
      {"closed",
       [](GtkWidget* d) { gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_DELETE_EVENT); }, true},
      {"window destroyed",
       [this](GtkWidget*) { gtk_widget_destroy(std::exchange(window_, nullptr)); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!window_) {
      window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
      gtk_widget_show(window_);
    }
    const fs::path target = out() / (c.name + ".pdf");
    PrintChoices choices = file_printer_choices(target);
    Answer answer;
    GtkWidget* dialog =
        print_with_dialog(GTK_WINDOW(window_), {pdf, "x.pdf"}, choices, answer.done());
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(printer_selected(dialog, kFilePrinter));
    EXPECT_EQ(print_files_left().size(), 1u);
    c.end(dialog);
    ASSERT_TRUE(spin_until([&] { return answer.outcome.has_value(); }));
    if (c.cancelled)
      EXPECT_TRUE(answer.cancelled()) << answer.failure();
    else
      EXPECT_NE(answer.failure(), "");
    EXPECT_EQ(answer.calls, 1);
    EXPECT_FALSE(fs::exists(target));
    EXPECT_TRUE(print_files_left().empty());
  }
}

// --- a private display and temporary folder for the whole run
// --------------------------------------

struct Xvfb {
  pid_t pid = -1;
  ~Xvfb() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
  }
};

// Starts Xvfb on a display number of its own choosing; answers the DISPLAY value or "".
std::string start_xvfb(Xvfb& server) {
  int fds[2];
  if (::pipe(fds) != 0) return "";
  server.pid = ::fork();
  if (server.pid == 0) {
    ::close(fds[0]);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlive the tests
    // It reports every display number it finds taken; only the one it chose matters.
    const int quiet = ::open("/dev/null", O_WRONLY);
    if (quiet >= 0) ::dup2(quiet, STDERR_FILENO);
    const std::string fd = std::to_string(fds[1]);
    ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
             "tcp", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  std::string number;
  char c;
  while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  ::close(fds[0]);
  return number.empty() ? "" : ":" + number;
}

}  // namespace
}  // namespace quiltern::test

int main(int argc, char** argv) {
  using namespace quiltern::test;
  ::testing::InitGoogleTest(&argc, argv);
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  // The job's temporary file goes to g_get_tmp_dir(): a folder of this run, so the tests can see
  // exactly what printing leaves there.
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/quiltern-print-test-XXXXXX";
  if (!::mkdtemp(pattern.data())) return 1;
  temp_folder() = pattern;
  ::setenv("TMPDIR", pattern.c_str(), 1);
  // Dialogs on a screen of their own, never on the developer's; no session bus or
  // accessibility bus is started for them.
  Xvfb server;
  const std::string display = start_xvfb(server);
  if (display.empty()) {
    std::fprintf(stderr, "print tests: Xvfb did not start\n");
    return 1;
  }
  ::setenv("DISPLAY", display.c_str(), 1);
  ::unsetenv("WAYLAND_DISPLAY");
  ::setenv("GDK_BACKEND", "x11", 1);
  ::setenv("NO_AT_BRIDGE", "1", 1);
  // The file printer is named in the user's language; the tests ask for it by its English name.
  ::setenv("LC_ALL", "C.UTF-8", 1);
  ::unsetenv("LANGUAGE");
  const std::string no_bus = "unix:path=" + pattern + "/no-session-bus";
  ::setenv("DBUS_SESSION_BUS_ADDRESS", no_bus.c_str(), 0);
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "print tests: no display at %s\n", display.c_str());
    return 1;
  }
  const int result = RUN_ALL_TESTS();
  std::error_code ignored;
  std::filesystem::remove_all(pattern, ignored);
  return result;
}
