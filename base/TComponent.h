#pragma once
// Base of the library's components (serial port, protector). A component created with an
// owner is destroyed with it; the system creates its components without one.
#include <vector>

class TComponent {
public:
  explicit TComponent(TComponent* owner = nullptr) : _owner(owner) {
    if (_owner) _owner->_children.push_back(this);
  }
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;
  virtual ~TComponent() {
    auto children = std::move(_children);
    for (auto* child : children) {
      child->_owner = nullptr;
      delete child;
    }
    if (_owner) std::erase(_owner->_children, this);
  }
  TComponent* pGetOwner() const { return _owner; }

private:
  TComponent* _owner;
  std::vector<TComponent*> _children;
};
