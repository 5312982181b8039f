// Orvane: tax documents as trees of items, loaded from and saved to XML text.
#pragma once

#include <orvane/types.h>
#include <orvane/property.h>
#include <orvane/document.h>
#include <orvane/load_report.h>
#include <orvane/save_report.h>
#include <orvane/manager.h>
#include <orvane/version.h>
