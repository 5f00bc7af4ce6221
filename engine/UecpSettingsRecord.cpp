// The UECP servers' bind address and whitelist texts, under their lock.
#include "engine/Common.h"

#include <cstdio>

void UecpSettingsRecord::setBinding(int index, const char* bind, const char* list) {
    if (index < 0 || index >= kServers)
        return;
    std::lock_guard<std::mutex> lock(bindingLock_);
    Server& s = servers[index];
    std::snprintf(s.bindAddress, sizeof s.bindAddress, "%s", bind ? bind : "");
    std::snprintf(s.whitelist, sizeof s.whitelist, "%s", list ? list : "");
}

void UecpSettingsRecord::copyBinding(int index, std::string& bind, std::string& list) const {
    bind.clear();
    list.clear();
    if (index < 0 || index >= kServers)
        return;
    std::lock_guard<std::mutex> lock(bindingLock_);
    bind = servers[index].bindAddress;
    list = servers[index].whitelist;
}
