// The two analytics endpoints and their application ids, fixed when the page is built
// (CMake cache variables LAUNCHER_USAGE_ENDPOINT_A/B and LAUNCHER_USAGE_APP_ID_A/B).
/* global __LAUNCHER_USAGE__ */
export const usageEndpoints = __LAUNCHER_USAGE__;
