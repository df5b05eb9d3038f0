// The tuning tool's transport table.
#include "app/tuning_transport.h"

#include "core/link_table.h"

namespace {

TuningTransportTable g_transport;
// Kept in the order of the table's fields, so a new field needs its name at the same place.
const char* const kNames[] = {"TuningTransport.open", "TuningTransport.write", "TuningTransport.close"};

}  // namespace

// Returned by reference, so entries filled in here reach every later caller.
TuningTransportTable& TuningTransport() {
    return g_transport;
}

int TuningTransportMissing(const char** names, int capacity) {
    return linktable::Missing(g_transport, kNames, names, capacity, 0);
}
