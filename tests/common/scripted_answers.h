#pragma once
// The answers a test gives to the questions a face is asked, in order;
// No once they run out, as an operator who closes the box says no.

#include <deque>
#include <string>
#include <vector>

namespace kavesh::test {

struct ScriptedAnswers {
  std::deque<bool> answers;
  std::vector<std::string> asked;

  bool answer(const std::string& question) {
    asked.push_back(question);
    if (answers.empty()) return false;
    const bool given = answers.front();
    answers.pop_front();
    return given;
  }
};

}  // namespace kavesh::test
