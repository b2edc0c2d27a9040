/*
 * Builds errors as nodes that are not changed once an Error holds them, so copies and wrapped
 * causes share nodes instead of duplicating them.
 */
#include "shared/base/error.h"

namespace gorvik {

Error Error::New(std::string message) {
  auto n = std::make_shared<Node>();
  n->message = std::move(message);
  return Error(std::move(n));
}

Error Error::Of(const Sentinel& s) {
  auto n = std::make_shared<Node>();
  n->message = s.text;
  n->identity = &s;
  return Error(std::move(n));
}

Error Error::Wrap(std::string message, Error cause) {
  auto n = std::make_shared<Node>();
  n->message = std::move(message);
  // An empty cause leaves this null, which ends the chain that Is walks.
  n->cause = std::move(cause.node_);
  return Error(std::move(n));
}

Error Error::Tagged(std::string message, const Sentinel& s) {
  auto n = std::make_shared<Node>();
  n->message = std::move(message);
  n->identity = &s;
  return Error(std::move(n));
}

const std::string& Error::message() const {
  // Static, so the returned reference stays valid when there is no node.
  static const std::string empty;
  return node_ ? node_->message : empty;
}

Error Error::cause() const { return node_ ? Error(node_->cause) : Error(); }

bool Error::Is(const Sentinel& s) const {
  for (const Node* n = node_.get(); n != nullptr; n = n->cause.get()) {
    if (n->identity == &s) return true;
  }
  return false;
}

}  // namespace gorvik
