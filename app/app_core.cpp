#include "app/app_core.h"

static CWrenDeskCore *s_instance = nullptr;

CWrenDeskCore::CWrenDeskCore() { s_instance = this; }
CWrenDeskCore::~CWrenDeskCore() { if (s_instance == this) s_instance = nullptr; }
CWrenDeskCore *CWrenDeskCore::Instance() { return s_instance; }
