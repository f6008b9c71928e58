window.fixtureScripts.push('chat');
