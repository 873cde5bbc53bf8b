/*
 * Keeps each owner's list in step as components are constructed and destroyed, and notifies the
 * owner and siblings. The lists hold bare pointers and delete nothing.
 */
#include "forms/Component.h"

#include <algorithm>

namespace forms {

TComponent::TComponent(TComponent* AOwner) : owner_(AOwner) {
  if (owner_) owner_->InsertComponent(this);
}

TComponent::~TComponent() {
  if (owner_) owner_->RemoveComponent(this);
  // Components that outlive their owner forget it, so their own destructors skip RemoveComponent
  // on a destroyed object.
  for (TComponent* c : components_) c->owner_ = nullptr;
}

void TComponent::Loaded() { loading_ = false; }

void TComponent::Notification(TComponent* /*AComponent*/, TOperation /*Operation*/) {}

void TComponent::InsertComponent(TComponent* c) {
  components_.push_back(c);
  Notification(c, TOperation::opInsert);
  for (TComponent* sibling : components_)
    if (sibling != c) sibling->Notification(c, TOperation::opInsert);
}

void TComponent::RemoveComponent(TComponent* c) {
  // Erased before the notices go out, so the departing component is not told of its own removal.
  components_.erase(std::remove(components_.begin(), components_.end(), c), components_.end());
  // Everyone still owned here hears of the removal so dangling references get cleared.
  Notification(c, TOperation::opRemove);
  // Iterates over a copy, since a Notification override may change components_ and invalidate its
  // iterators.
  const std::vector<TComponent*> siblings = components_;
  for (TComponent* sibling : siblings) sibling->Notification(c, TOperation::opRemove);
}

}  // namespace forms
