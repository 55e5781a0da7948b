/*
 * Builds an e-mail with GMime and either drops it into an outbox folder or hands it to an SMTP
 * relay through libcurl. deliver renders the Mail once into CRLF-terminated MIME text; with no
 * relay URL the text goes to write_eml, otherwise send_smtp uploads the same bytes with an
 * envelope built from the To and Cc lists. GMime and curl are each initialised once per process
 * behind std::call_once, by whichever call comes first. Failures on either path throw
 * std::runtime_error.
 */
#include "mail.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <gmime/gmime.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "crypto.h"

namespace share {

namespace {

struct Unref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using Ref = std::unique_ptr<T, Unref>;

void init_gmime() {
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
}

// What a user typed becomes one line: control characters (CR and LF among
// them) turn into spaces, so no field can start a header of its own.
std::string one_line(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  return out;
}

void add_addresses(GMimeMessage* message, GMimeAddressType type, const std::string& name,
                   const std::vector<std::string>& addresses) {
  for (const auto& address : addresses)
    g_mime_message_add_mailbox(message, type, name.empty() ? nullptr : one_line(name).c_str(),
                               address.c_str());
}

std::string domain_of(const std::string& address) {
  auto at = address.rfind('@');
  return at == std::string::npos ? "localhost" : address.substr(at + 1);
}

// Writes the file whole under a temporary name, then renames it: the outbox
// never shows half a message.
void write_eml(const std::string& folder, const std::string& bytes) {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  // Milliseconds since the epoch plus 12 hex characters of a random token; the leading dot of the
  // temporary name keeps an unfinished file apart from the .eml files.
  std::string name =
      std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()) + "-" +
      random_token().substr(0, 12);
  std::string tmp = folder + "/." + name + ".tmp";
  std::string target = folder + "/" + name + ".eml";
  // O_EXCL refuses an existing file, so a name already taken throws instead of being overwritten.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("outbox: " + std::string(strerror(errno)));
  size_t done = 0;
  bool ok = true;
  // Loops because write may store fewer bytes than asked; EINTR retries, while an error or a
  // zero-byte write stops with ok false.
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += size_t(n);
  }
  // fsync precedes the rename so the .eml has its bytes on disk once it appears; close runs even
  // after a failure, so the descriptor is released either way.
  ok = ok && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  // On any failure the temporary file is unlinked, with the error text taken before the unlink.
  if (!ok || ::rename(tmp.c_str(), target.c_str()) != 0) {
    std::string why = strerror(errno);
    ::unlink(tmp.c_str());
    throw std::runtime_error("outbox: " + why);
  }
}

// Refers to the rendered bytes, which must outlive curl_easy_perform, and records how many have
// been handed to curl.
struct Upload {
  const std::string& bytes;
  size_t at = 0;
};

size_t read_upload(char* buffer, size_t size, size_t count, void* data) {
  auto* up = static_cast<Upload*>(data);
  // Copies at most what fits in curl's buffer; once at reaches the end it returns 0, which tells
  // curl the body is complete.
  size_t n = std::min(size * count, up->bytes.size() - up->at);
  std::memcpy(buffer, up->bytes.data() + up->at, n);
  up->at += n;
  return n;
}

struct CurlFree {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct SlistFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

void send_smtp(const Relay& relay, const Mail& mail, const std::string& bytes) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
  if (!curl) throw std::runtime_error("SMTP: no curl handle");
  std::unique_ptr<curl_slist, SlistFree> rcpt;
  // Every To address plus each Cc not already present, so an address in both lists gets one copy;
  // each is wrapped in angle brackets for the SMTP envelope.
  std::vector<std::string> envelope = mail.to;
  for (const auto& cc : mail.cc)
    if (std::find(envelope.begin(), envelope.end(), cc) == envelope.end()) envelope.push_back(cc);
  for (const auto& address : envelope)
    rcpt.reset(curl_slist_append(rcpt.release(), ("<" + address + ">").c_str()));
  Upload upload{bytes};
  CURL* c = curl.get();
  std::string from = "<" + mail.from_address + ">";
  curl_easy_setopt(c, CURLOPT_URL, relay.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  // With starttls set, curl refuses to go on unless the connection becomes encrypted.
  if (relay.starttls) curl_easy_setopt(c, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
  if (!relay.user.empty()) {
    curl_easy_setopt(c, CURLOPT_USERNAME, relay.user.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, relay.password.c_str());
  }
  curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.c_str());
  curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt.get());
  curl_easy_setopt(c, CURLOPT_READFUNCTION, read_upload);
  curl_easy_setopt(c, CURLOPT_READDATA, &upload);
  curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, curl_off_t(bytes.size()));
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 20L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, 120L);
  CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK) throw std::runtime_error(std::string("SMTP: ") + curl_easy_strerror(rc));
}

}  // namespace

std::string render(const Mail& mail) {
  init_gmime();
  Ref<GMimeMessage> message(g_mime_message_new(TRUE));
  GMimeMessage* m = message.get();
  add_addresses(m, GMIME_ADDRESS_TYPE_FROM, mail.from_name, {mail.from_address});
  add_addresses(m, GMIME_ADDRESS_TYPE_TO, "", mail.to);
  add_addresses(m, GMIME_ADDRESS_TYPE_CC, mail.reply_to_name, mail.cc);
  if (!mail.reply_to.empty())
    add_addresses(m, GMIME_ADDRESS_TYPE_REPLY_TO, mail.reply_to_name, {mail.reply_to});
  // User text in the subject and in filenames goes through one_line, so it can't add header lines.
  g_mime_message_set_subject(m, one_line(mail.subject).c_str(), "utf-8");
  GDateTime* date = g_date_time_new_now_local();
  g_mime_message_set_date(m, date);
  g_date_time_unref(date);
  gchar* id = g_mime_utils_generate_message_id(domain_of(mail.from_address).c_str());
  g_mime_message_set_message_id(m, id);
  g_free(id);

  Ref<GMimeTextPart> text(g_mime_text_part_new_with_subtype("plain"));
  g_mime_text_part_set_text(text.get(), mail.text.c_str());
  GMimeObject* body = GMIME_OBJECT(text.get());
  Ref<GMimeMultipart> mixed;
  // Without attachments the body is the plain text part alone; with them a multipart/mixed holds
  // the text first, then one part per attachment.
  if (!mail.attachments.empty()) {
    mixed.reset(g_mime_multipart_new_with_subtype("mixed"));
    g_mime_multipart_add(mixed.get(), GMIME_OBJECT(text.get()));
    for (const auto& a : mail.attachments) {
      auto slash = a.content_type.find('/');
      Ref<GMimePart> part(g_mime_part_new_with_type(a.content_type.substr(0, slash).c_str(),
                                                    a.content_type.substr(slash + 1).c_str()));
      Ref<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(a.bytes.data(), a.bytes.size()));
      Ref<GMimeDataWrapper> content(
          g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
      g_mime_part_set_content(part.get(), content.get());
      g_mime_part_set_filename(part.get(), one_line(a.filename).c_str());
      // Attachments are forced to base64; the encode call below picks encodings for the other
      // parts so the whole message stays 7-bit.
      g_mime_part_set_content_encoding(part.get(), GMIME_CONTENT_ENCODING_BASE64);
      g_mime_multipart_add(mixed.get(), GMIME_OBJECT(part.get()));
    }
    body = GMIME_OBJECT(mixed.get());
  }
  g_mime_message_set_mime_part(m, body);
  g_mime_object_encode(GMIME_OBJECT(m), GMIME_ENCODING_CONSTRAINT_7BIT);

  GMimeFormatOptions* options = g_mime_format_options_clone(nullptr);
  // CRLF line ends, the form SMTP carries and the .eml file keeps.
  g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
  Ref<GMimeStream> out(g_mime_stream_mem_new());
  g_mime_object_write_to_stream(GMIME_OBJECT(m), options, out.get());
  g_mime_format_options_free(options);
  GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out.get()));
  // Copies out of GMime's buffer before out releases the stream on return.
  return std::string(reinterpret_cast<const char*>(bytes->data), bytes->len);
}

void deliver(const Relay& relay, const Mail& mail) {
  std::string bytes = render(mail);
  if (relay.url.empty())
    write_eml(relay.outbox, bytes);
  else
    send_smtp(relay, mail, bytes);
}

}  // namespace share
