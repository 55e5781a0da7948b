// Building messages (GMime) and sending them: over SMTP to a relay (libcurl)
// or, with no relay set, as .eml files into an outbox folder.
#pragma once

#include <string>
#include <vector>

namespace share {

struct Attachment {
  std::string filename;
  std::string content_type;
  std::string bytes;
};

struct Mail {
  std::string from_name, from_address;
  std::vector<std::string> to, cc;
  std::string reply_to_name, reply_to;
  std::string subject;
  std::string text;
  std::vector<Attachment> attachments;
};

struct Relay {
  std::string url;  // smtp://host:port or smtps://host:port; empty: the outbox
  bool starttls = true;
  std::string user, password;
  std::string outbox;
};

// The whole message in wire form, lines ending in CR LF.
std::string render(const Mail& mail);
// Sends one message to every address of To and Cc; throws on failure with a
// text that names neither the login nor the message.
void deliver(const Relay& relay, const Mail& mail);

}  // namespace share
