#include "settings/notify.h"

namespace {
int g_lastId = 0;
}

NotifyNode_S** GetNotifyList() {
  // A plain pointer: nothing to destroy at exit, nodes live until the end.
  static NotifyNode_S* head = nullptr;
  return &head;
}

int NotifySubscribe(NotifyCallback callback, void* user) {
  NotifyNode_S** head = GetNotifyList();
  NotifyNode_S* node = *head;
  while (node && node->callback) node = node->next;
  if (!node) {
    node = new NotifyNode_S{++g_lastId, nullptr, nullptr, *head};
    *head = node;
  }
  node->callback = callback;
  node->user = user;
  return node->id;
}

void NotifyUnsubscribe(int id) {
  for (NotifyNode_S* node = *GetNotifyList(); node; node = node->next)
    if (node->id == id) node->callback = nullptr;
}

void NotifyBroadcast(int senderId, int event, void* data) {
  for (NotifyNode_S* node = *GetNotifyList(); node; node = node->next) {
    // Read the callback each time: an earlier callback may have cleared it.
    if (node->id != senderId && node->callback) node->callback(senderId, event, data, node->user);
  }
}
