// The UECP servers' bind address and whitelist texts, under their lock.
#include "engine/Common.h"

#include <cstdio>
#include <cstring>

void UecpSettingsRecord::setBinding(int index, const char* bind, const char* list) {
    if (index < 0 || index >= kServers)
        return;
    std::lock_guard<std::mutex> lock(bindingLock_);
    Server& s = servers[index];
    // Both texts are cut to the record's field sizes first, so an overlong text that is already
    // stored in its cut form compares equal and doesn't count as a change.
    char address[sizeof s.bindAddress];
    char whitelist[sizeof s.whitelist];
    std::snprintf(address, sizeof address, "%s", bind ? bind : "");
    std::snprintf(whitelist, sizeof whitelist, "%s", list ? list : "");
    if (std::strcmp(address, s.bindAddress) == 0 && std::strcmp(whitelist, s.whitelist) == 0)
        return;
    std::memcpy(s.bindAddress, address, sizeof address);
    std::memcpy(s.whitelist, whitelist, sizeof whitelist);
    // Only a real change advances the serial. Relaxed order is enough because the texts themselves
    // are read and written under the lock.
    s.bindingSerial.fetch_add(1, std::memory_order_relaxed);
}

void UecpSettingsRecord::copyBinding(int index, std::string& bind, std::string& list) const {
    // Cleared before the index check, so a bad index yields empty texts.
    bind.clear();
    list.clear();
    if (index < 0 || index >= kServers)
        return;
    std::lock_guard<std::mutex> lock(bindingLock_);
    bind = servers[index].bindAddress;
    list = servers[index].whitelist;
}
