// The production page's side of the handler link: started in machine mode,
// closed when machine mode is left and first of all when the program ends
// (StopAndJoinThreads).
#include "ui/production/ProductionPage.h"

namespace production {

void CPropertyPage_MVMP::StartHandlerLink()
{
    HandlerLink.SetRunActiveQuery([] { return RunInProgress.load(); });
    HandlerLink.StartServer([this] { HandlerStart(); }, [this] { HandlerScan(); });
}

void CPropertyPage_MVMP::CloseListenSocket()
{
    HandlerLink.CloseListenSocket();
}

void CPropertyPage_MVMP::HandlerScan()
{
    OnScan();
}

void CPropertyPage_MVMP::HandlerStart()
{
    OnStart();
}

void CPropertyPage_MVMP::SendTestDone(const std::string& reply)
{
    HandlerLink.Reply(reply);
}

}  // namespace production
