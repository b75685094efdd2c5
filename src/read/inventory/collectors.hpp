#pragma once
// The five collectors, one per inventory table.
#include "read/inventory/drivers.hpp"
#include "read/inventory/services.hpp"
#include "read/inventory/software.hpp"
#include "read/inventory/startup.hpp"
#include "read/inventory/tasks.hpp"
