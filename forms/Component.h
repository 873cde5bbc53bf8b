#pragma once
#include <string>
#include <vector>

#include "forms/Types.h"

namespace forms {

enum class TOperation { opInsert, opRemove };

// Ownership of non-visual components is expressed in C++ (unique_ptr members of their owner);
// TComponent only keeps the framework's bookkeeping: the owner's list, load state and the removal
// notices that let siblings drop references to a component that is going away.
class TComponent : public TObject {
 public:
  explicit TComponent(TComponent* AOwner);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return owner_; }
  const std::vector<TComponent*>& Components() const { return components_; }

  std::string Name;

  // True while the owner's stored settings are being applied (between BeginLoading and Loaded).
  bool Loading() const { return loading_; }
  // The system never runs in a designer; kept so component code can state its design-time rules.
  bool Designing() const { return false; }

  void BeginLoading() { loading_ = true; }
  virtual void Loaded();
  virtual void Notification(TComponent* AComponent, TOperation Operation);

 private:
  void InsertComponent(TComponent* c);
  void RemoveComponent(TComponent* c);

  TComponent* owner_ = nullptr;
  std::vector<TComponent*> components_;
  bool loading_ = false;
};

}  // namespace forms
