#include "control/operation_engine.h"

COperationEngine::COperationEngine(QObject *parent) : QObject(parent) {}
COperationEngine::~COperationEngine() = default;
