/*
 * Registers a factory for each of the seven Quick Edit panels under its class name, so that the
 * document can make a panel by name without including the panel headers. It has to run before the
 * first file is loaded, because that is when the document asks the registry for a panel.
 */
#include "app/quickedit/QuickEditDocumentSubView.h"
#include "app/quickedit/SubViewEXIFFile.h"
#include "app/quickedit/SubViewFLACArtworkFile.h"
#include "app/quickedit/SubViewIFFFile.h"
#include "app/quickedit/SubViewMP3File.h"
#include "app/quickedit/SubViewMP4File.h"
#include "app/quickedit/SubViewOggVorbisFile.h"
#include "app/quickedit/SubViewQuickTimeFile.h"

void InstallQuickEditPanels()
{
    // These strings must match the class names PanelForFile returns. Each call of a factory makes
    // a new panel.
    QuickEditPanelRegistry::registerPanel(QStringLiteral("SubViewMP3File"), [] { return new SubViewMP3File; });
    QuickEditPanelRegistry::registerPanel(QStringLiteral("SubViewMP4File"), [] { return new SubViewMP4File; });
    QuickEditPanelRegistry::registerPanel(QStringLiteral("SubViewOggVorbisFile"),
                                          [] { return new SubViewOggVorbisFile; });
    QuickEditPanelRegistry::registerPanel(QStringLiteral("SubViewFLACArtworkFile"),
                                          [] { return new SubViewFLACArtworkFile; });
    QuickEditPanelRegistry::registerPanel(QStringLiteral("SubViewIFFFile"), [] { return new SubViewIFFFile; });
    QuickEditPanelRegistry::registerPanel(QStringLiteral("SubViewEXIFFile"), [] { return new SubViewEXIFFile; });
    QuickEditPanelRegistry::registerPanel(QStringLiteral("SubViewQuickTimeFile"),
                                          [] { return new SubViewQuickTimeFile; });
}
