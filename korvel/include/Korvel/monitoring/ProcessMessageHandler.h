#pragma once

#include "Tavrix/FilteredMessageHandler.h"

namespace Korvel
{

/// A message handler to install around another, so that every message
/// raised during a hash or compute names the computation it came from. Each
/// message goes on to the wrapped handler unchanged; when it is raised on a
/// thread that is running a process, the wrapped handler is then sent a
/// debug message with the context "Korvel::Process" naming the process's
/// plug, and the frame and scene path of its context when it has them:
///
///     [ plug: 'script.node.out', frame: 1, path: '/a/b' ]
///
/// Messages are often raised from destructors, so `handle` never throws: a
/// wrapped handler that throws, or a context whose "frame" or "scene:path"
/// is of another type, is reported on the standard error stream instead,
/// and the message is dropped or sent without its process description.
class ProcessMessageHandler : public Tavrix::FilteredMessageHandler
{

	public :

		explicit ProcessMessageHandler( const Tavrix::MessageHandlerPtr &handler );
		~ProcessMessageHandler() override;

		void handle( Level level, const std::string &context, const std::string &message ) override;

};

TAVRIX_DECLARE_PTR( ProcessMessageHandler )

} // namespace Korvel
