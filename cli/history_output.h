#pragma once
// The forms `history` prints its events in, written as the events are read:
// an answer of a million events is never held whole, and its first lines
// show (in a pager) before the last are read.

#include <cstddef>
#include <string>

#include "record/event.h"

namespace kavesh::cli {

enum class HistoryForm {
  text,           // lined up under a heading, for people
  csv,            // with the record's columns as its header
  json_document,  // one document, {"events": [...], "result": 1}
  json_lines,     // one event's object a line
};

// Standard output for one history: each event added as it comes, in large
// writes.
class HistoryWriter {
 public:
  explicit HistoryWriter(HistoryForm form) : form_(form) {}
  // Adds the event; false once standard output takes nothing more (its
  // reader has gone), when the reading should stop.
  bool add(const record::Event& event);
  // Ends the output: `error` empty when every event asked for was added,
  // else why the reading stopped. The text and the JSON Lines say it on
  // standard error; the JSON document says it in its "message", with
  // "result": -1.
  void finish(const std::string& error);
  // Whether standard output took every event added.
  bool whole() const { return !broken_; }

 private:
  void start();
  void flush();

  HistoryForm form_;
  std::string pending_;
  std::size_t count_ = 0;
  bool broken_ = false;
};

}  // namespace kavesh::cli
