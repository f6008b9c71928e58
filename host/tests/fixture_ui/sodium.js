window.fixtureScripts = ['sodium'];
