/*
 * Runs the open, save, ask and print dialogs for the page, each answering through its Reply once
 * the dialog closes. Choosers and the ask box don't block: a heap-held record travels with the
 * response signal and is freed there. In an automated run no dialog appears; each request is
 * logged to shell.script.asked and answered from the front of shell.script.answers, with scripted
 * paths turned back into bytes by path_from_bridge. Save dialogs add the first filter's extension
 * to a bare name and ask the replace question themselves, for that final path.
 */
#include "dialogs.h"

#include <sys/stat.h>

#include <memory>
#include <optional>
#include <string>

namespace quiltern {

using nlohmann::json;

namespace {

// Answers the string at `key`, or `fallback` when the key is missing or holds any other JSON type,
// so a number given as a label falls back too.
std::string str(const json& options, const char* key, const std::string& fallback = "") {
  return options.contains(key) && options[key].is_string() ? options[key].get<std::string>()
                                                           : fallback;
}

// Logs the dialog as asked and takes the next scripted answer; nullopt when none is left.
std::optional<json> next_scripted_answer(Shell& shell, const char* dialog, const json& options) {
  // The logged entry is the page's options plus a "dialog" key naming the dialog, so a test can
  // check both what was asked and in what order.
  json entry = options;
  entry["dialog"] = dialog;
  shell.script.asked.push_back(entry);
  if (shell.script.answers.empty()) return std::nullopt;
  json answer = std::move(shell.script.answers.front());
  shell.script.answers.pop_front();
  return answer;
}

// An automated run answers from the test's script: the next scripted answer,
// or "cancelled" when none is left.
bool scripted(Shell& shell, const char* dialog, const json& options, Reply& reply,
              const json& cancelled) {
  if (!shell.ctx.automation) return false;
  // When the script is used up, the dialog's cancel value answers: null for open, false for ask.
  json answer = next_scripted_answer(shell, dialog, options).value_or(cancelled);
  // A scripted path stands for the bytes a real dialog would answer.
  if (answer.is_string()) answer = path_from_bridge(answer.get<std::string>());
  // A multiple-file open answers an array; each string in it is converted the same way, and other
  // items stay as given.
  if (answer.is_array())
    for (auto& item : answer)
      if (item.is_string()) item = path_from_bridge(item.get<std::string>());
  reply.answer(answer);
  return true;
}

// A scripted print: {"print": "cancel"}, or {"print": {"printer": name, "output": path}} to
// send the job, without the dialog, to that printer (a file printer writes to the path).
void scripted_print(const std::optional<json>& answer, PrintDocument doc, PrintDone done) {
  // Points at the "print" member only when the answer is an object holding one; any other answer
  // leaves it null and falls to the failure below.
  const json* print =
      answer && answer->is_object() && answer->contains("print") ? &(*answer)["print"] : nullptr;
  // No scripted answer left, or the string "cancel", reports "not printed" rather than a failure.
  if (!answer || (print && *print == "cancel")) return done(false);
  // The printer must be a string, and so must the output when present; the failure's text carries
  // the whole answer for the test log.
  if (!print || !print->is_object() || !print->contains("printer") ||
      !(*print)["printer"].is_string() ||
      (print->contains("output") && !(*print)["output"].is_string()))
    return done(Failure{"the scripted answer is not one for the print dialog: " + answer->dump()});
  std::optional<std::string> output;
  if (print->contains("output")) output = (*print)["output"].get<std::string>();
  print_to_printer(std::move(doc), (*print)["printer"].get<std::string>(), output, std::move(done));
}

// "pdf" matches .pdf, .PDF and .Pdf alike.
std::string any_case_pattern(const std::string& ext) {
  // One bracket pair per letter: "pdf" gives "*.[pP][dD][fF]", "tar.gz" gives
  // "*.[tT][aA][rR].[gG][zZ]"; other characters are copied as they are.
  std::string pattern = "*.";
  for (char c : ext) {
    if (g_ascii_isalpha(c)) {
      pattern += '[';
      pattern += g_ascii_tolower(c);
      pattern += g_ascii_toupper(c);
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

void add_filters(GtkFileChooser* chooser, const json& options) {
  if (!options.contains("filters") || !options["filters"].is_array()) return;
  for (const auto& f : options["filters"]) {
    if (!f.is_object()) continue;
    GtkFileFilter* filter = gtk_file_filter_new();  // floating; the chooser takes it
    // A filter without a string "name" gets an empty one; filters that are not objects and
    // extensions that are not strings are skipped.
    gtk_file_filter_set_name(filter, str(f, "name").c_str());
    if (f.contains("extensions") && f["extensions"].is_array())
      for (const auto& ext : f["extensions"])
        if (ext.is_string()) gtk_file_filter_add_pattern(filter, any_case_pattern(ext).c_str());
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

// The path a save will really write: the chosen one, with the first filter's extension added
// when it ends in none of the filters' extensions (any case), as the page adds it.
std::string with_filter_extension(const std::string& chosen, const json& options) {
  if (!options.contains("filters") || !options["filters"].is_array()) return chosen;
  std::string first;
  const std::string lower = GChars(g_ascii_strdown(chosen.c_str(), -1)).get();
  for (const auto& f : options["filters"]) {
    if (!f.is_object() || !f.contains("extensions") || !f["extensions"].is_array()) continue;
    for (const auto& ext : f["extensions"]) {
      if (!ext.is_string() || ext.get<std::string>().empty()) continue;
      const std::string suffix =
          "." + std::string(GChars(g_ascii_strdown(ext.get<std::string>().c_str(), -1)).get());
      // The name must be longer than the suffix, so a file named just ".md" still gets the
      // extension, giving ".md.md".
      if (lower.size() > suffix.size() && lower.ends_with(suffix)) return chosen;
      if (first.empty()) first = ext.get<std::string>();
    }
  }
  // With filters [{"extensions":["md","txt"]}], "notes" gives "notes.md" while "notes.TXT" stays;
  // with no usable extension the name stays as chosen.
  return first.empty() ? chosen : chosen + "." + first;
}

bool exists_no_follow(const std::string& path) {
  struct stat st {};
  // lstat does not follow links, so a dangling symbolic link counts as an existing file and gets
  // the replace question.
  return ::lstat(path.c_str(), &st) == 0;
}

// GTK's own question for a file that exists, asked for the path that will be written.
bool confirm_replace(GtkWindow* parent, const std::string& path) {
  GChars base(g_filename_display_basename(path.c_str()));
  GChars folder_path(g_path_get_dirname(path.c_str()));
  GChars folder(g_filename_display_basename(folder_path.get()));
  GtkWidget* question = gtk_message_dialog_new(
      parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
      "A file named \u201c%s\u201d already exists.  Do you want to replace it?", base.get());
  gtk_message_dialog_format_secondary_text(
      GTK_MESSAGE_DIALOG(question),
      "The file already exists in \u201c%s\u201d.  Replacing it will overwrite its contents.",
      folder.get());
  gtk_dialog_add_buttons(GTK_DIALOG(question), "_Cancel", GTK_RESPONSE_CANCEL, "_Replace",
                         GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(question), GTK_RESPONSE_ACCEPT);
  // gtk_dialog_run spins a nested main loop, so this returns only after the user answers, with the
  // chooser's response handler waiting here.
  const bool replace = gtk_dialog_run(GTK_DIALOG(question)) == GTK_RESPONSE_ACCEPT;
  gtk_widget_destroy(question);
  return replace;
}

// Held by the chooser's response signal as a raw pointer; on_chooser_response takes ownership when
// it answers, and leaves it alive while the chooser stays open.
struct PendingChooser {
  Reply reply;
  bool multiple;
  std::optional<json> save_options;  // a save dialog's options: the answer gets the extension
};

void on_chooser_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* waiting = static_cast<PendingChooser*>(data);
  // Only an accepted save with a filename takes this path; anything else, including an accepted
  // save without a filename, goes on to the generic answer below, which then gives null.
  if (response == GTK_RESPONSE_ACCEPT && waiting->save_options) {
    if (GChars name{gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))}) {
      const std::string target = with_filter_extension(name.get(), *waiting->save_options);
      // On "no" the chooser stays open for another name, as GTK's own question does.
      if (exists_no_follow(target) && !confirm_replace(GTK_WINDOW(dialog), target)) return;
      gtk_widget_destroy(GTK_WIDGET(dialog));
      std::unique_ptr<PendingChooser> pending(waiting);
      pending->reply.answer(target);
      return;
    }
  }
  std::unique_ptr<PendingChooser> pending(waiting);
  // Cancel, closing the window or any other response answers null, so a cancelled multiple open
  // answers null, not an empty array.
  json answer = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    if (pending->multiple) {
      answer = json::array();
      GSList* files = gtk_file_chooser_get_filenames(chooser);
      for (GSList* l = files; l; l = l->next) answer.push_back(static_cast<char*>(l->data));
      g_slist_free_full(files, g_free);
    } else if (GChars name{gtk_file_chooser_get_filename(chooser)}) {
      answer = name.get();
    }
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
  pending->reply.answer(answer);
}

GtkWidget* chooser(Shell& shell, const char* title, GtkFileChooserAction action,
                   const char* accept) {
  return gtk_file_chooser_dialog_new(title, GTK_WINDOW(shell.window), action, "_Cancel",
                                     GTK_RESPONSE_CANCEL, accept, GTK_RESPONSE_ACCEPT, nullptr);
}

void show_chooser(GtkWidget* dialog, Reply reply, bool multiple,
                  std::optional<json> save_options = std::nullopt) {
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  auto pending = std::make_unique<PendingChooser>(
      PendingChooser{std::move(reply), multiple, std::move(save_options)});
  // The record's ownership passes to the signal connection here; the unique_ptr only guarded it
  // until then.
  g_signal_connect(dialog, "response", G_CALLBACK(on_chooser_response), pending.release());
  gtk_widget_show(dialog);
}

}  // namespace

void open_dialog(Shell& shell, const json& options, Reply reply) {
  // An automated open that has run out of answers replies null, as a cancelled chooser does.
  if (scripted(shell, "open", options, reply, nullptr)) return;
  bool multiple = options.value("multiple", false);
  bool directory = options.value("directory", false);
  GtkWidget* dialog = chooser(
      shell, directory ? "Choose a folder" : "Open",
      directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, "_Open");
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), multiple);
  add_filters(GTK_FILE_CHOOSER(dialog), options);
  show_chooser(dialog, std::move(reply), multiple);
}

namespace {

// A scripted save: the chosen path gets the extension; when that file exists, the next answer
// is the replace question's (true replaces; anything else goes back to the save dialog).
void scripted_save(Shell& shell, const json& options, Reply reply) {
  // Loops until a path is settled: each refused replacement uses one more save answer, and running
  // out of answers at either step ends with null.
  for (;;) {
    const auto chosen = next_scripted_answer(shell, "save", options);
    // A missing or non-string answer is passed on unchanged, or null when none is left, as a
    // cancelled save.
    if (!chosen || !chosen->is_string()) return reply.answer(chosen.value_or(nullptr));
    const std::string target =
        with_filter_extension(path_from_bridge(chosen->get<std::string>()), options);
    if (!exists_no_follow(target)) return reply.answer(target);
    const auto replace = next_scripted_answer(shell, "replace", {{"path", target}});
    // Only the JSON value true replaces; false, a string or a used-up script goes round for
    // another name.
    if (replace && *replace == true) return reply.answer(target);
  }
}

}  // namespace

void save_dialog(Shell& shell, const json& options, Reply reply) {
  if (shell.ctx.automation) return scripted_save(shell, options, std::move(reply));
  GtkWidget* dialog = chooser(shell, "Save As", GTK_FILE_CHOOSER_ACTION_SAVE, "_Save");
  auto* fc = GTK_FILE_CHOOSER(dialog);
  // The question is asked for the path that will be written, extension added (see above).
  gtk_file_chooser_set_do_overwrite_confirmation(fc, FALSE);
  add_filters(fc, options);
  // defaultPath arrives with the bridge's byte escapes; its folder is applied only when the path
  // is absolute, its base name always.
  std::string def = path_from_bridge(str(options, "defaultPath"));
  if (!def.empty()) {
    GChars dir(g_path_get_dirname(def.c_str()));
    GChars base(g_path_get_basename(def.c_str()));
    if (g_path_is_absolute(def.c_str())) gtk_file_chooser_set_current_folder(fc, dir.get());
    gtk_file_chooser_set_current_name(fc, base.get());
  }
  // The options go along so the response handler can add the extension and ask about replacing.
  show_chooser(dialog, std::move(reply), false, options);
}

void ask_dialog(Shell& shell, const json& options, Reply reply) {
  if (scripted(shell, "ask", options, reply, false)) return;
  GtkWidget* dialog =
      gtk_message_dialog_new(GTK_WINDOW(shell.window), GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING,
                             GTK_BUTTONS_NONE, "%s", str(options, "message").c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), str(options, "title", kProductName).c_str());
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), str(options, "okLabel", "OK").c_str(),
                         GTK_RESPONSE_ACCEPT, str(options, "cancelLabel", "Cancel").c_str(),
                         GTK_RESPONSE_CANCEL, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  auto pending = std::make_unique<Reply>(std::move(reply));
  // The Reply is heap-held by the signal and freed in this handler; any response other than the OK
  // button, such as closing the window, answers false.
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                     std::unique_ptr<Reply> r(static_cast<Reply*>(data));
                     gtk_widget_destroy(GTK_WIDGET(d));
                     r->answer(response == GTK_RESPONSE_ACCEPT);
                   }),
                   pending.release());
  gtk_widget_show(dialog);
}

void print_dialog(Shell& shell, PrintDocument doc, PrintDone done) {
  // An unprintable document fails before any dialog or scripted answer is used, in automated runs
  // too.
  if (auto failure = unprintable(doc)) return done(std::move(*failure));
  if (shell.ctx.automation) {
    auto answer = next_scripted_answer(shell, "print", {{"title", doc.title}});
    return scripted_print(answer, std::move(doc), std::move(done));
  }
  print_with_dialog(GTK_WINDOW(shell.window), std::move(doc), shell.print_choices, std::move(done));
}

}  // namespace quiltern
