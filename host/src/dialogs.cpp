#include "dialogs.h"

#include <memory>
#include <optional>
#include <string>

namespace quiltern {

using nlohmann::json;

namespace {

std::string str(const json& options, const char* key, const std::string& fallback = "") {
  return options.contains(key) && options[key].is_string() ? options[key].get<std::string>()
                                                           : fallback;
}

// Logs the dialog as asked and takes the next scripted answer; nullopt when none is left.
std::optional<json> next_scripted_answer(Shell& shell, const char* dialog, const json& options) {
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
  reply.answer(next_scripted_answer(shell, dialog, options).value_or(cancelled));
  return true;
}

// A scripted print: {"print": "cancel"}, or {"print": {"printer": name, "output": path}} to
// send the job, without the dialog, to that printer (a file printer writes to the path).
void scripted_print(const std::optional<json>& answer, PrintDocument doc, PrintDone done) {
  const json* print =
      answer && answer->is_object() && answer->contains("print") ? &(*answer)["print"] : nullptr;
  if (!answer || (print && *print == "cancel")) return done(false);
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
    gtk_file_filter_set_name(filter, str(f, "name").c_str());
    if (f.contains("extensions") && f["extensions"].is_array())
      for (const auto& ext : f["extensions"])
        if (ext.is_string()) gtk_file_filter_add_pattern(filter, any_case_pattern(ext).c_str());
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

struct PendingChooser {
  Reply reply;
  bool multiple;
};

void on_chooser_response(GtkDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<PendingChooser> pending(static_cast<PendingChooser*>(data));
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

void show_chooser(GtkWidget* dialog, Reply reply, bool multiple) {
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  auto pending = std::make_unique<PendingChooser>(PendingChooser{std::move(reply), multiple});
  g_signal_connect(dialog, "response", G_CALLBACK(on_chooser_response), pending.release());
  gtk_widget_show(dialog);
}

}  // namespace

void open_dialog(Shell& shell, const json& options, Reply reply) {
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

void save_dialog(Shell& shell, const json& options, Reply reply) {
  if (scripted(shell, "save", options, reply, nullptr)) return;
  GtkWidget* dialog = chooser(shell, "Save As", GTK_FILE_CHOOSER_ACTION_SAVE, "_Save");
  auto* fc = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
  add_filters(fc, options);
  std::string def = str(options, "defaultPath");
  if (!def.empty()) {
    GChars dir(g_path_get_dirname(def.c_str()));
    GChars base(g_path_get_basename(def.c_str()));
    if (g_path_is_absolute(def.c_str())) gtk_file_chooser_set_current_folder(fc, dir.get());
    gtk_file_chooser_set_current_name(fc, base.get());
  }
  show_chooser(dialog, std::move(reply), false);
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
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                     std::unique_ptr<Reply> r(static_cast<Reply*>(data));
                     gtk_widget_destroy(GTK_WIDGET(d));
                     r->answer(response == GTK_RESPONSE_ACCEPT);
                   }),
                   pending.release());
  gtk_widget_show(dialog);
}

void print_dialog(Shell& shell, PrintDocument doc, PrintDone done) {
  if (auto failure = unprintable(doc)) return done(std::move(*failure));
  if (shell.ctx.automation) {
    auto answer = next_scripted_answer(shell, "print", {{"title", doc.title}});
    return scripted_print(answer, std::move(doc), std::move(done));
  }
  print_with_dialog(GTK_WINDOW(shell.window), std::move(doc), shell.print_choices, std::move(done));
}

}  // namespace quiltern
